// The messages of the page↔server contract. Their types are generated from
// web/protocol.schema.json into protocol.generated.ts by the build
// (scripts/protocol-types.mjs); this file adds the names the page's code
// uses to pick an intent and its arguments. The server owns every rule;
// these types only name what it sends and what the page may ask for.
import type { AppIntent, ConversationIntent, MessagesIntent, PageIntent } from './protocol.generated';

export type * from './protocol.generated';

type ArgsOf<I extends PageIntent, N extends I['name']> = NonNullable<Extract<I, { name: N }>['args']>;

// Every intent is named "<screen>.<intent>". The conversation's, with the
// page's own ("app.opened") and the list's ("messages.loadEarlier"):
type ConversationIntents = ConversationIntent | AppIntent | MessagesIntent;
export type IntentName = ConversationIntents['name'];
export type IntentArgs<N extends IntentName> = ArgsOf<ConversationIntents, N>;

// The onboarding and settings screens' intents.
export type ScreenIntent = Exclude<PageIntent, ConversationIntents>;
export type ScreenIntentName = ScreenIntent['name'];
export type ScreenIntentArgs<N extends ScreenIntentName> = ArgsOf<ScreenIntent, N>;
type ScreenOf<N> = N extends `${infer Screen}.${string}` ? Screen : never;
export type ScreenName = ScreenOf<ScreenIntentName>;
