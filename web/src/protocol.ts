// The messages of the page↔server contract. Their types are generated from
// web/protocol.schema.json into protocol.generated.ts by the build
// (scripts/protocol-types.mjs); this file adds the names the page's code
// uses to pick an intent and its arguments. The server owns every rule;
// these types only name what it sends and what the page may ask for.
import type { ConversationIntent, PageIntent } from './protocol.generated';

export type * from './protocol.generated';

type ArgsOf<I extends PageIntent, N extends I['name']> = NonNullable<Extract<I, { name: N }>['args']>;

// The conversation's intents, named plainly ("sendTypedMessage").
export type IntentName = ConversationIntent['name'];
export type IntentArgs<N extends IntentName> = ArgsOf<ConversationIntent, N>;

// The other screens' intents, named "<screen>.<intent>".
export type ScreenIntent = Exclude<PageIntent, ConversationIntent>;
export type ScreenIntentName = ScreenIntent['name'];
export type ScreenIntentArgs<N extends ScreenIntentName> = ArgsOf<ScreenIntent, N>;
type ScreenOf<N> = N extends `${infer Screen}.${string}` ? Screen : never;
export type ScreenName = ScreenOf<ScreenIntentName>;
