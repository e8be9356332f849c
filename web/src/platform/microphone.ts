// The microphone. Permission: the server's requestMicrophone command is
// answered with getUserMedia's result. Capture: while the user holds to
// talk (or after the record button), MediaRecorder's chunks (WebM/Opus in
// Chromium) go to the server as binary WebSocket messages, in order; the
// capture opens its own stream and closes it when it ends, so the browser
// shows the microphone in use only while recording. A capture the
// connection drops under is abandoned: the page sends nothing more of it, and
// on the next connection asks the server to throw its recording away (the
// server also does so by itself once it sees the old connection close).
import { onCommand, onDrop, onOpen, sendBinary, sendIntent } from '../connection';
import { showNotice } from '../store';
import { t } from '../l10n';

const CHUNK_MS = 250;

interface Capture {
  recorder: MediaRecorder | null;
  stopped: boolean;
  finished: boolean; // its last chunk has been handed over
  abandoned: boolean; // the connection dropped before it finished
  sent: Promise<void>; // the chunks handed over so far, in order
  onEnd: (() => void) | null;
}

let current: Capture | null = null;
let discardOnReconnect = false;

function openStream(): Promise<MediaStream> {
  if (!navigator.mediaDevices?.getUserMedia) return Promise.reject(new Error('no microphone API'));
  return navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
}

function closeStream(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

async function requestPermission(): Promise<void> {
  try {
    closeStream(await openStream());
    sendIntent('conversation.microphoneAnswer', { granted: true });
  } catch {
    sendIntent('conversation.microphoneAnswer', { granted: false });
  }
}

function finish(capture: Capture): void {
  void capture.sent.then(() => {
    capture.finished = true;
    capture.onEnd?.();
    capture.onEnd = null;
  });
}

// The connection went down while a capture was running or still handing
// over its last chunks: nothing more of it goes out, and its end is never
// announced.
function abandonCapture(): void {
  const capture = current;
  if (!capture || capture.finished) return;
  capture.abandoned = true;
  capture.stopped = true;
  capture.onEnd = null;
  current = null;
  discardOnReconnect = true;
  if (capture.recorder && capture.recorder.state !== 'inactive') capture.recorder.stop();
}

// Starts recording and streaming; the server has been told first.
export async function startCapture(): Promise<void> {
  if (current && !current.stopped) return;
  const capture: Capture = {
    recorder: null,
    stopped: false,
    finished: false,
    abandoned: false,
    sent: Promise.resolve(),
    onEnd: null,
  };
  current = capture;
  let stream: MediaStream;
  try {
    stream = await openStream();
  } catch {
    showNotice(t('The microphone is not available.'));
    capture.stopped = true;
    finish(capture);
    return;
  }
  if (capture.stopped) {
    closeStream(stream);
    finish(capture);
    return;
  }
  const type = MediaRecorder.isTypeSupported('audio/webm;codecs=opus') ? 'audio/webm;codecs=opus' : undefined;
  const recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
  capture.recorder = recorder;
  recorder.addEventListener('dataavailable', (event) => {
    if (event.data.size === 0 || capture.abandoned) return;
    const chunk = event.data.arrayBuffer();
    capture.sent = capture.sent.then(async () => {
      const bytes = await chunk;
      if (!capture.abandoned) sendBinary(bytes);
    });
  });
  recorder.addEventListener('stop', () => {
    closeStream(stream);
    performance.mark('velmora:capture-stopped');
    finish(capture);
  });
  recorder.start(CHUNK_MS);
  performance.mark('velmora:capture-started');
}

// Stops recording; `then` runs once its last chunk has been handed over
// (also when recording never started).
export function stopCapture(then?: () => void): void {
  const capture = current;
  if (!capture || capture.stopped) {
    then?.();
    return;
  }
  capture.stopped = true;
  capture.onEnd = then ?? null;
  if (capture.recorder && capture.recorder.state !== 'inactive') capture.recorder.stop();
}

// Hands over what has been recorded so far, recording on; `then` runs once
// it has been handed over (at once when nothing is recording yet).
export function flushCapture(then: () => void): void {
  const capture = current;
  const recorder = capture?.recorder;
  if (!capture || capture.stopped || !recorder || recorder.state !== 'recording') {
    then();
    return;
  }
  // Registered after the chunk listener, so it runs once that chunk is queued.
  recorder.addEventListener('dataavailable', () => void capture.sent.then(then), { once: true });
  recorder.requestData();
}

export function isCapturing(): boolean {
  return current !== null && !current.stopped;
}

export function installMicrophone(): void {
  onCommand('requestMicrophone', () => void requestPermission());
  onDrop(abandonCapture);
  onOpen(() => {
    if (!discardOnReconnect) return;
    discardOnReconnect = false;
    sendIntent('conversation.discardVoiceCapture', {});
  });
}
