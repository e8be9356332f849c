// The server's audio output in the page: one HTMLAudioElement per channel
// (the spoken reply, the ambience loop, a voice preview), driven only by
// the server's commands. Playback refused by the browser's autoplay rule
// (no user gesture yet) waits for the first tap or key and then starts.
// Voice samples belong to the voice picker: they play only while it is
// shown and stop when it goes (a sample made after that stays silent).
import { onCommand, sendIntent } from '../connection';
import type { CommandMessage } from '../protocol';

type AudioChannel = 'message' | 'ambience' | 'preview';

interface Player {
  element: HTMLAudioElement;
  id: number; // the command id the element is playing for; 0 for none
}

const players = new Map<AudioChannel, Player>();
const waitingForGesture = new Set<Player>();
let previewShown = false;

function playerFor(channel: AudioChannel): Player {
  let player = players.get(channel);
  if (player) return player;
  const element = document.createElement('audio');
  element.dataset.channel = channel;
  element.preload = 'auto';
  element.hidden = true;
  const created: Player = { element, id: 0 };
  element.addEventListener('ended', () => {
    if (created.id) sendIntent('conversation.audioFinished', { id: created.id, ok: true });
  });
  element.addEventListener('error', () => {
    if (!created.id || !element.getAttribute('src')) return;
    const message = element.error?.message || `media error ${element.error?.code ?? 0}`;
    sendIntent('conversation.audioDecodeError', { id: created.id, message });
  });
  element.addEventListener('playing', () => {
    element.dataset.played = element.getAttribute('src') ?? '';
    if (channel === 'message') performance.mark('velmora:reply-audio-playing');
  });
  document.body.append(element);
  players.set(channel, created);
  return created;
}

function start(player: Player): void {
  player.element.play().catch((error: unknown) => {
    if (error instanceof DOMException && error.name === 'NotAllowedError') waitingForGesture.add(player);
  });
}

function resumeAfterGesture(): void {
  for (const player of waitingForGesture) start(player);
  waitingForGesture.clear();
}

function setSource(player: Player, url: string | undefined): void {
  if (url !== undefined && player.element.getAttribute('src') !== url) player.element.src = url;
}

function release(player: Player): void {
  waitingForGesture.delete(player);
  player.element.pause();
  player.element.removeAttribute('src');
  player.element.load();
  player.id = 0;
}

// Whether the voice picker is on screen; hiding it silences its sample.
export function showVoicePreviews(shown: boolean): void {
  previewShown = shown;
  const preview = players.get('preview');
  if (!shown && preview) release(preview);
}

function run(channel: AudioChannel, command: CommandMessage): void {
  if (channel === 'preview' && !previewShown) return;
  const player = playerFor(channel);
  const { element } = player;
  if (command.id !== undefined) player.id = command.id;
  switch (command.name) {
    case 'load':
      setSource(player, command.url);
      element.load();
      break;
    case 'play':
    case 'playStream':
      setSource(player, command.url);
      element.currentTime = 0;
      start(player);
      break;
    case 'stop':
      waitingForGesture.delete(player);
      element.pause();
      if (element.getAttribute('src')) element.currentTime = 0;
      break;
    case 'volume':
      element.volume = Math.min(1, Math.max(0, command.volume ?? 1));
      break;
    case 'loop':
      element.loop = (command.loops ?? -1) < 0;
      break;
    case 'release':
      release(player);
      break;
    default:
      break;
  }
}

export function installAudio(): void {
  for (const channel of ['message', 'ambience', 'preview'] as const) {
    onCommand(channel, (command) => run(channel, command));
  }
  document.addEventListener('pointerdown', resumeAfterGesture, { capture: true });
  document.addEventListener('keydown', resumeAfterGesture, { capture: true });
}
