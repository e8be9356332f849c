// The voice presentation: the hint, the character's portrait with its mood,
// the newest reply typed out (or the line of a turn that brought none), the
// typing indicator, and at the bottom the keyboard icon and the record
// button. Holding anywhere speaks.
import { useEffect, useRef } from 'preact/hooks';
import { sendIntent } from '../connection';
import { isCapturing, startCapture, stopCapture } from '../platform/microphone';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import type { ConversationView } from '../protocol';
import { useHoldToTalk } from './holdToTalk';
import { TurnFailureLine } from './TurnFailureLine';
import { Typewriter } from './Typewriter';
import { TypingIndicator } from './TypingIndicator';

// The server hears of a capture before its first chunk and after its last.
const beginCapture = () => {
  sendIntent('beginVoiceCapture', {});
  void startCapture();
};
const endCapture = () => stopCapture(() => sendIntent('endVoiceCapture', {}));

// Whether this toggle started a recording.
function toggleCapture(serverRecording: boolean): boolean {
  if (isCapturing() || serverRecording) {
    stopCapture(() => sendIntent('toggleRecording', {}));
    return false;
  }
  sendIntent('toggleRecording', {});
  void startCapture();
  return true;
}

// A press of the record button shorter than this is a tap: the recording it
// started runs until the next tap. Held longer, the button works as holding
// anywhere else does and stops on release. Half a second is the platforms'
// usual boundary between a tap and a long press.
const TAP_MS = 500;

// The record button acts when pressed, not when released, so the first
// words are not lost to the press. Keys (Enter, Space) toggle on click.
function RecordButton({ view }: { view: ConversationView }) {
  const look = view.recordButton;
  const label = look === 'recording' ? t('Stop recording') : t('Record');
  const press = useRef<{ pointer: number; startedAt: number } | null>(null);
  const down = (event: PointerEvent) => {
    if (event.button > 0 || press.current) return;
    if (!toggleCapture(view.isRecording)) return;
    press.current = { pointer: event.pointerId, startedAt: performance.now() };
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // The pointer may already be gone; its lift still arrives.
    }
  };
  const up = (event: PointerEvent) => {
    const started = press.current;
    if (!started || started.pointer !== event.pointerId) return;
    press.current = null;
    // Unless the recording has ended meanwhile (at its time limit).
    const stillRecording = isCapturing() || view.isRecording;
    if (performance.now() - started.startedAt >= TAP_MS && stillRecording) toggleCapture(true);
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
        if (event.detail === 0) toggleCapture(view.isRecording);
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
        {view.latestResponse && (
          <Typewriter key={view.latestResponseSerial} text={view.latestResponse} hapticsOn={view.isHapticsOn} />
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
          onClick={() => sendIntent('setMode', { mode: 'chathistory' })}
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
