// The voice presentation: the hint, the character's portrait with its mood,
// the newest reply typed out (or the line of a turn that brought none), the
// typing indicator, and at the bottom the keyboard icon and the record
// button. Holding anywhere speaks.
import { useEffect, useRef } from 'preact/hooks';
import { onAnswer, sendIntent } from '../connection';
import { flushCapture, isCapturing, startCapture, stopCapture } from '../platform/microphone';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import type { ConversationView } from '../protocol';
import { useHoldToTalk } from './holdToTalk';
import { TurnFailureLine } from './TurnFailureLine';
import { Typewriter } from './Typewriter';
import { TypingIndicator } from './TypingIndicator';

// The server hears of a capture before its first chunk and after its last.
const beginCapture = () => {
  sendIntent('conversation.beginVoiceCapture', {});
  void startCapture();
};
const endCapture = () => stopCapture(() => sendIntent('conversation.endVoiceCapture', {}));

// The record button reports its press and release; the server decides
// whether that starts or stops a recording (a tap records until the next
// one, a hold until it is released) and says so in its state, which the
// capture follows. A press while nothing records starts capturing at once,
// so the first words are not lost to the round trip; before a press or a
// release reaches the server, what has been recorded so far has.
function pressRecord(): number | null {
  if (isCapturing()) {
    flushCapture(() => sendIntent('conversation.recordPressed', {}));
    return null;
  }
  const id = sendIntent('conversation.recordPressed', {});
  void startCapture();
  return id;
}
const releaseRecord = () => flushCapture(() => sendIntent('conversation.recordReleased', {}));

// The record button acts when pressed, not when released, so the first
// words are not lost to the press. Keys (Enter, Space) press and release
// it at once on click.
function RecordButton({ view }: { view: ConversationView }) {
  const look = view.recordButton;
  const label = look === 'recording' ? t('Stop recording') : t('Record');
  const pointer = useRef<number | null>(null);
  // The server's state comes before its answer: a press it did not take
  // up leaves nothing capturing.
  const recording = useRef(view.isRecording);
  recording.current = view.isRecording;
  const press = () => {
    const id = pressRecord();
    if (id === null) return;
    const stop = onAnswer((answered) => {
      if (answered !== id) return;
      stop();
      if (!recording.current) stopCapture();
    });
  };
  const down = (event: PointerEvent) => {
    if (event.button > 0 || pointer.current !== null) return;
    pointer.current = event.pointerId;
    press();
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // The pointer may already be gone; its lift still arrives.
    }
  };
  const up = (event: PointerEvent) => {
    if (pointer.current !== event.pointerId) return;
    pointer.current = null;
    releaseRecord();
  };
  return (
    <button
      type="button"
      class={`record-button record-${look}`}
      disabled={!view.recordButtonEnabled}
      aria-label={label}
      aria-pressed={look === 'recording'}
      aria-describedby={view.recordButtonNote === 'none' ? undefined : 'record-note'}
      onPointerDown={down}
      onPointerUp={up}
      onPointerCancel={up}
      onContextMenu={(event) => event.preventDefault()}
      onClick={(event) => {
        if (event.detail !== 0) return;
        press();
        releaseRecord();
      }}
    >
      {look === 'recording' && (
        <span class="record-look pop">
          <SystemSymbol name="pause.circle.fill" size={60} strokeWidth={1.5} />
        </span>
      )}
      {look === 'idle' && (
        <span class="record-look record-ring">
          <SystemSymbol name="circle.fill" size={48} strokeWidth={0} />
        </span>
      )}
    </button>
  );
}

// Why the record button is disabled, as English keys of the localisation table.
const recordButtonNotes = {
  noSpeechRecognition: 'Speech input is not available in this language.',
  microphoneOff: 'The microphone is not allowed for this page.',
} as const;

function formatSeconds(seconds: number): string {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function VoicePresentation({ view }: { view: ConversationView }) {
  const area = useRef<HTMLDivElement>(null);
  useHoldToTalk(area, { begin: beginCapture, end: endCapture });

  // The server ends a recording by itself at its time limit: stop sending.
  const wasRecording = useRef(view.isRecording);
  useEffect(() => {
    if (wasRecording.current && !view.isRecording && isCapturing()) stopCapture();
    wasRecording.current = view.isRecording;
  }, [view.isRecording]);
  useEffect(() => () => stopCapture(), []);

  return (
    <div ref={area} class={view.isRecording ? 'voice recording' : 'voice'} data-testid="voice">
      <div class="voice-top">
        <p class="hint">{t('Long press anywhere to speak')}</p>
        <div class="portrait">
          {view.agentPicture ? (
            <img src={view.agentPicture} alt={view.agentName} draggable={false} />
          ) : (
            <div class="portrait-empty" />
          )}
          {view.currentMood && (
            <span class="mood" aria-label={t('Mood')}>
              {view.currentMood}
            </span>
          )}
        </div>
        {/* A streamed reply is typed as it arrives, by the instance its stored
            text (the next serial) then continues. */}
        {view.streamingReply ? (
          <Typewriter key={view.latestResponseSerial + 1} text={view.streamingReply} hapticsOn={view.isHapticsOn} />
        ) : (
          view.latestResponse && (
            <Typewriter key={view.latestResponseSerial} text={view.latestResponse} hapticsOn={view.isHapticsOn} />
          )
        )}
        {view.failedTurn && <TurnFailureLine reason={view.failedTurn.reason} />}
        {view.showTypingIndicator && <TypingIndicator statusText={view.statusText} tone={view.statusTone} />}
      </div>
      <div class="voice-bottom">
        {view.isRecording && (
          <p class="recording-time" aria-live="off">
            <span class="rec-dot" aria-hidden="true" />
            {formatSeconds(view.recordingProgress)}
          </p>
        )}
        {!view.isRecording && view.invalidRecording && <p class="too-short">{t('Recording too short')}</p>}
        <button
          type="button"
          class="icon-button keyboard-button"
          aria-label={t('Text')}
          onClick={() => sendIntent('conversation.setMode', { mode: 'chathistory' })}
        >
          <SystemSymbol name="keyboard" size={26} strokeWidth={1.6} />
        </button>
        {view.recordButtonNote !== 'none' && (
          <p id="record-note" class="record-note" data-testid="record-note">
            {t(recordButtonNotes[view.recordButtonNote])}
          </p>
        )}
        <RecordButton view={view} />
      </div>
    </div>
  );
}
