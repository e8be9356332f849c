// What the page knows of the server's state: the latest snapshot, the
// message list kept sorted by index, and the connection's health, one
// signal each. Written only by connection.ts; a component that reads a
// signal's value while it renders is rendered again when that value
// changes. Main thread.
import { batch, signal } from '@preact/signals';
import type {
  CharactersView,
  ConversationView,
  MemoriesView,
  MessageItem,
  MessagesMessage,
  OnboardingView,
  ReflectionsView,
  Root,
  SettingsView,
  StateMessage,
} from './protocol';

export type Health = 'connecting' | 'open' | 'closed';

export const connection = signal<Health>('connecting');
export const everConnected = signal(false);
export const rev = signal(-1);
export const root = signal<Root | null>(null);
export const conversation = signal<ConversationView | null>(null);
export const onboarding = signal<OnboardingView | null>(null);
export const settings = signal<SettingsView | null>(null);
export const characters = signal<CharactersView | null>(null);
export const reflections = signal<ReflectionsView | null>(null);
export const memories = signal<MemoriesView | null>(null);
export const messages = signal<readonly MessageItem[]>([]);
// The index of the first message held; earlier ones come with loadEarlier.
export const messagesFrom = signal(0);
export const messagesRev = signal(-1);
export const notice = signal<{ text: string; serial: number } | null>(null);
// The highest id of this page's intents the server has answered (ack or
// error), or that the page refused to send itself: a field whose last
// change is answered shows what the server kept.
export const answered = signal(0);

export function setConnection(health: Health): void {
  batch(() => {
    connection.value = health;
    if (health === 'open') everConnected.value = true;
  });
}

export function applyState(message: StateMessage): void {
  if (message.rev < rev.value && connection.value === 'open') return;
  batch(() => {
    rev.value = message.rev;
    root.value = message.root;
    conversation.value = message.conversation ?? null;
    onboarding.value = message.onboarding ?? null;
    settings.value = message.settings ?? null;
    characters.value = message.characters ?? null;
    reflections.value = message.reflections ?? null;
    memories.value = message.memories ?? null;
  });
}

export function noteAnswer(id: number): void {
  if (id > answered.value) answered.value = id;
}

let noticeSerial = 0;
export function showNotice(text: string): void {
  notice.value = { text, serial: ++noticeSerial };
}

export function clearNotice(serial: number): void {
  if (notice.value?.serial === serial) notice.value = null;
}

// The first position in `list` (sorted by index) whose message's index is
// not below `index`.
export function positionOf(list: readonly MessageItem[], index: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((list[mid] as MessageItem).index < index) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function applyMessages(message: MessagesMessage): void {
  if (message.reset) {
    const items = [...(message.items ?? [])].sort((a, b) => a.index - b.index);
    batch(() => {
      messages.value = items;
      messagesFrom.value = message.from ?? items[0]?.index ?? 0;
      messagesRev.value = message.rev;
    });
    return;
  }
  if (message.items && message.from !== undefined) {
    prependEarlier(message.from, message.items);
    return;
  }
  upsert(message.upsert ?? [], message.rev);
}

// A page of earlier messages joins the list only where it ends at the first
// message held: one that was asked for before the list was replaced does
// not, and the list asks again from its new start.
function prependEarlier(from: number, items: readonly MessageItem[]): void {
  const sorted = [...items].sort((a, b) => a.index - b.index);
  if (from >= messagesFrom.value || from + sorted.length !== messagesFrom.value) return;
  batch(() => {
    messages.value = [...sorted, ...messages.value];
    messagesFrom.value = from;
  });
}

// New or changed messages. Those before the first message held are left
// aside: their page brings them as they are now when it is asked for.
function upsert(items: readonly MessageItem[], atRev: number): void {
  const held = items.filter((item) => item.index >= messagesFrom.value);
  if (held.length === 0) {
    messagesRev.value = atRev;
    return;
  }
  const list = [...messages.value];
  for (const item of held) {
    const existing = list.findIndex((m) => m.id === item.id);
    if (existing >= 0) list.splice(existing, 1);
    list.splice(positionOf(list, item.index), 0, item);
  }
  batch(() => {
    messages.value = list;
    messagesRev.value = atRev;
  });
}
