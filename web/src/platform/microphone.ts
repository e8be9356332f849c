// The microphone, commanded by the server: a permission request answered
// with getUserMedia's result, and captures that start and stop on the
// server's word. Each capture opens its own stream and closes it when it
// ends, so the browser shows the microphone in use only while recording.
// The recording is uploaded as MediaRecorder made it (WebM/Opus in
// Chromium) to POST /api/recording?id=<capture id>.
import { onCommand, sendIntent } from '../connection';
import type { CommandMessage } from '../protocol';
import { showNotice } from '../store';
import { t } from '../l10n';

interface Capture {
  id: number;
  stopRequested: boolean;
  recorder: MediaRecorder | null;
  chunks: Blob[];
}

let current: Capture | null = null;

function preferredType(): string | undefined {
  const types = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4'];
  return types.find((type) => typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(type));
}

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
    sendIntent('microphoneAnswer', { granted: true });
  } catch {
    sendIntent('microphoneAnswer', { granted: false });
  }
}

async function upload(capture: Capture, type: string): Promise<void> {
  const body = new Blob(capture.chunks, { type });
  const response = await fetch(`/api/recording?id=${capture.id}`, {
    method: 'POST',
    headers: { 'Content-Type': type },
    body,
  }).catch(() => null);
  if (response === null) {
    showNotice(t('The recording could not be sent.'));
  } else if (!response.ok) {
    const answer = (await response.json().catch(() => null)) as { error?: string } | null;
    showNotice(answer?.error ?? t('The recording could not be sent.'));
  }
}

async function startCapture(id: number): Promise<void> {
  if (current?.recorder && current.recorder.state !== 'inactive') current.recorder.stop();
  const capture: Capture = { id, stopRequested: false, recorder: null, chunks: [] };
  current = capture;
  let stream: MediaStream;
  try {
    stream = await openStream();
  } catch (error) {
    if (current === capture) current = null;
    sendIntent('captureFailed', { id, message: error instanceof Error ? error.message : String(error) });
    return;
  }
  const type = preferredType();
  const recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
  capture.recorder = recorder;
  recorder.addEventListener('dataavailable', (event) => {
    if (event.data.size > 0) capture.chunks.push(event.data);
  });
  recorder.addEventListener('stop', () => {
    closeStream(stream);
    if (current === capture) current = null;
    void upload(capture, recorder.mimeType || type || 'application/octet-stream');
  });
  recorder.start();
  performance.mark('velmora:capture-started');
  if (capture.stopRequested) recorder.stop();
}

function stopCapture(id: number): void {
  if (!current || current.id !== id) return;
  performance.mark('velmora:capture-stopped');
  if (current.recorder) {
    if (current.recorder.state !== 'inactive') current.recorder.stop();
  } else {
    current.stopRequested = true;
  }
}

export function installMicrophone(): void {
  onCommand('microphone', (command: CommandMessage) => {
    if (command.name === 'requestMicrophone') void requestPermission();
    else if (command.name === 'captureStart' && command.id !== undefined) void startCapture(command.id);
    else if (command.name === 'captureStop' && command.id !== undefined) stopCapture(command.id);
  });
}
