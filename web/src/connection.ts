// The page's one WebSocket to the server (GET /ws, same origin). Snapshots
// and message lists go into the store; commands go to the handler the
// audio, microphone and haptics modules register. Intents are numbered and
// sent in order; those sent while the socket is down wait for the next
// connection. A dropped connection is retried with a growing pause.
import type {
  CommandMessage,
  HapticMessage,
  IntentArgs,
  IntentName,
  ScreenIntentArgs,
  ScreenIntentName,
  ServerFrame,
} from './protocol';
import { t } from './l10n';
import { applyMessages, applyState, noteAnswer, setConnection, showNotice } from './store';

type CommandHandler = (command: CommandMessage) => void;
// An intent's answer: null when it was handled, else why it was refused.
type AnswerListener = (id: number, refusal: string | null) => void;

// The server reads no intent frame longer than this (UTF-8 bytes) and
// cannot tell whose it was; such a frame is refused here instead.
const INTENT_FRAME_LIMIT = 64 * 1024;
type HapticHandler = (message: HapticMessage) => void;

// Audio player commands go to their channel's handler; the others
// (requestMicrophone, openFeedback) to the handler of their name.
const commandHandlers = new Map<string, CommandHandler>();
let hapticHandler: HapticHandler = () => {};
const openListeners = new Set<() => void>();
const answerListeners = new Set<AnswerListener>();
const dropListeners = new Set<() => void>();

let socket: WebSocket | null = null;
let nextIntentId = 1;
let retryDelayMs = 250;
const waiting: string[] = [];

export function onCommand(channelOrName: string, handler: CommandHandler): void {
  commandHandlers.set(channelOrName, handler);
}

export function onHaptic(handler: HapticHandler): void {
  hapticHandler = handler;
}

// Called after every (re)connection, once the server has been greeted.
export function onOpen(listener: () => void): () => void {
  openListeners.add(listener);
  return () => openListeners.delete(listener);
}

// Called when the connection goes down (before it is retried); not when
// stopConnection closes it on purpose.
export function onDrop(listener: () => void): () => void {
  dropListeners.add(listener);
  return () => dropListeners.delete(listener);
}

// Called with every answer to an intent of this page.
export function onAnswer(listener: AnswerListener): () => void {
  answerListeners.add(listener);
  return () => answerListeners.delete(listener);
}

function answer(id: number, refusal: string | null): void {
  noteAnswer(id);
  for (const listener of answerListeners) listener(id, refusal);
}

function utf8Length(text: string): number {
  // A UTF-16 unit takes at most three UTF-8 bytes; count only when it matters.
  return text.length * 3 <= INTENT_FRAME_LIMIT ? text.length : new TextEncoder().encode(text).length;
}

export function sendIntent<N extends IntentName>(name: N, args: IntentArgs<N>): number {
  return send(name, args);
}

// Arguments may be left out of an intent that needs none.
export function sendScreenIntent<N extends ScreenIntentName>(
  name: N,
  ...args: Record<string, never> extends ScreenIntentArgs<N> ? [ScreenIntentArgs<N>?] : [ScreenIntentArgs<N>]
): number {
  return send(name, args[0] ?? {});
}

function send(name: string, args: object): number {
  const id = nextIntentId++;
  const frame = JSON.stringify({ type: 'intent', id, name, args });
  if (utf8Length(frame) > INTENT_FRAME_LIMIT) {
    // Answered after the caller has noted the id it was given.
    const refusal = t('This text is too long to send.');
    queueMicrotask(() => {
      showNotice(refusal);
      answer(id, refusal);
    });
    return id;
  }
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(frame);
  else waiting.push(frame);
  return id;
}

// Microphone audio of the running capture; dropped while disconnected (the
// server ends a capture whose page went away).
export function sendBinary(data: ArrayBuffer): void {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(data);
}

function handle(message: ServerFrame): void {
  switch (message.type) {
    case 'state':
      applyState(message);
      break;
    case 'messages':
      applyMessages(message);
      break;
    case 'command':
      (commandHandlers.get(message.name) ?? (message.channel && commandHandlers.get(message.channel)))?.(message);
      break;
    case 'haptic':
      hapticHandler(message);
      break;
    case 'error':
      showNotice(message.message);
      if (typeof message.id === 'number') answer(message.id, message.message);
      break;
    case 'ack':
      answer(message.id, null);
      break;
  }
}

let started = false;
let retry: ReturnType<typeof setTimeout> | undefined;

// Opens the connection once; later calls do nothing (a dropped connection
// is retried by itself) until stopConnection.
export function startConnection(): void {
  if (started) return;
  started = true;
  connect();
}

// Closes the connection and retries no more, for a session the lock keeps
// out (the server refuses its upgrade anyway); startConnection opens it
// again once the session is let in.
export function stopConnection(): void {
  if (!started) return;
  started = false;
  clearTimeout(retry);
  const ws = socket;
  socket = null;
  ws?.close();
  setConnection('closed');
}

function connect(): void {
  setConnection('connecting');
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(`${scheme}//${location.host}/ws`);
  socket = ws;
  ws.onopen = () => {
    retryDelayMs = 250;
    setConnection('open');
    for (const listener of openListeners) listener();
    while (waiting.length > 0 && ws.readyState === WebSocket.OPEN) ws.send(waiting.shift() as string);
  };
  ws.onmessage = (event) => {
    if (typeof event.data !== 'string') return;
    let message: ServerFrame;
    try {
      message = JSON.parse(event.data) as ServerFrame;
    } catch {
      return;
    }
    handle(message);
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    setConnection('closed');
    for (const listener of dropListeners) listener();
    retry = setTimeout(connect, retryDelayMs);
    retryDelayMs = Math.min(retryDelayMs * 2, 2000);
  };
}
