// What the page knows of the server's state: the latest snapshot, the
// message list kept sorted by index, and the connection's health. Written
// only by connection.ts; components read it through useStore().
import { useEffect, useState } from 'preact/hooks';
import type { ConversationView, MessageItem, MessagesMessage, OnboardingView, Root, SettingsView, StateMessage } from './protocol';

export interface AppState {
  connection: 'connecting' | 'open' | 'closed';
  everConnected: boolean;
  rev: number;
  root: Root | null;
  conversation: ConversationView | null;
  onboarding: OnboardingView | null;
  settings: SettingsView | null;
  messages: readonly MessageItem[];
  messagesFrom: number; // index of the first message held; earlier ones come with loadEarlier
  messagesRev: number;
  notice: { text: string; serial: number } | null;
  // The highest id of this page's intents the server has answered (ack or
  // error), or that the page refused to send itself: a field whose last
  // change is answered shows what the server kept.
  answered: number;
}

let state: AppState = {
  connection: 'connecting',
  everConnected: false,
  rev: -1,
  root: null,
  conversation: null,
  onboarding: null,
  settings: null,
  messages: [],
  messagesFrom: 0,
  messagesRev: -1,
  notice: null,
  answered: 0,
};

const listeners = new Set<() => void>();

function set(next: Partial<AppState>): void {
  state = { ...state, ...next };
  for (const listener of listeners) listener();
}

export function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Re-renders the caller when the selected value changes (compared with ===).
export function useStore<T>(select: (s: AppState) => T): T {
  const [value, setValue] = useState(() => select(state));
  useEffect(() => {
    const update = () => setValue(() => select(state));
    update();
    return subscribe(update);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- selectors are pure functions of the store
  return value;
}

export function setConnection(connection: AppState['connection']): void {
  set({ connection, everConnected: state.everConnected || connection === 'open' });
}

export function applyState(message: StateMessage): void {
  if (message.rev < state.rev && state.connection === 'open') return;
  set({
    rev: message.rev,
    root: message.root,
    conversation: message.conversation ?? null,
    onboarding: message.onboarding ?? null,
    settings: message.settings ?? null,
  });
}

export function noteAnswer(id: number): void {
  if (id > state.answered) set({ answered: id });
}

let noticeSerial = 0;
export function showNotice(text: string): void {
  set({ notice: { text, serial: ++noticeSerial } });
}

export function clearNotice(serial: number): void {
  if (state.notice?.serial === serial) set({ notice: null });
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
    set({ messages: items, messagesFrom: message.from ?? items[0]?.index ?? 0, messagesRev: message.rev });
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
  if (from >= state.messagesFrom || from + sorted.length !== state.messagesFrom) return;
  set({ messages: [...sorted, ...state.messages], messagesFrom: from });
}

// New or changed messages. Those before the first message held are left
// aside: their page brings them as they are now when it is asked for.
function upsert(items: readonly MessageItem[], rev: number): void {
  const held = items.filter((item) => item.index >= state.messagesFrom);
  if (held.length === 0) {
    set({ messagesRev: rev });
    return;
  }
  const list = [...state.messages];
  for (const item of held) {
    const existing = list.findIndex((m) => m.id === item.id);
    if (existing >= 0) list.splice(existing, 1);
    list.splice(positionOf(list, item.index), 0, item);
  }
  set({ messages: list, messagesRev: rev });
}
