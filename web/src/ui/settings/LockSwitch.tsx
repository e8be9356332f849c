// The lock switch of the advanced settings. Switching it on goes through
// the lock API: a passkey of this device where the browser offers one,
// else a passcode typed twice; switching it off is the screen's intent.
// The passcode stays in this component's state until it is posted.
import { useState } from 'preact/hooks';
import { PasscodeField } from '../PasscodeField';
import { sendScreenIntent } from '../../connection';
import { t } from '../../l10n';
import {
  enableWithPasscode,
  enableWithPasskey,
  fetchLockState,
  type LockAnswer,
  type LockState,
  passcodeRefusal,
  passkeysAvailable,
} from '../../lock';
import { Toggle } from './Form';

function failure(answer: LockAnswer): string {
  if (answer.kind === 'failed') return answer.message;
  return t('The lock could not be switched on.');
}

function PasscodeSheet({ lock, onDone }: { lock: LockState; onDone: (switchedOn: boolean) => void }) {
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    const refusal = passcodeRefusal(first, lock);
    if (refusal !== null) {
      setMessage(t(refusal));
      return;
    }
    if (first !== second) {
      setMessage(t('The two passcodes differ.'));
      return;
    }
    setBusy(true);
    const answer = await enableWithPasscode(first);
    setBusy(false);
    if (answer.kind === 'ok') onDone(true);
    else setMessage(failure(answer));
  };
  return (
    <div class="scrim" onClick={() => onDone(false)}>
      <form
        class="alert passcode-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="passcode-title"
        onClick={(event) => event.stopPropagation()}
        onSubmit={(event) => void submit(event)}
      >
        <h2 id="passcode-title">{t('Set a Passcode')}</h2>
        <p>{t('Velmora will ask for it in every new browser session.')}</p>
        <PasscodeField label="New passcode" autocomplete="new-password" value={first} onValue={setFirst} autoFocus />
        <PasscodeField label="Repeat passcode" autocomplete="new-password" value={second} onValue={setSecond} />
        {message && (
          <p class="lock-message" role="status">
            {message}
          </p>
        )}
        <div class="alert-actions">
          <button type="button" class="alert-action cancel" onClick={() => onDone(false)}>
            {t('Cancel')}
          </button>
          <button type="submit" class="alert-action default" disabled={busy}>
            {t('Set')}
          </button>
        </div>
      </form>
    </div>
  );
}

export function LockSwitch({ on, onChanged }: { on: boolean; onChanged: () => void }) {
  // The lock as the server describes it to this page, while the passcode
  // sheet asks for a passcode.
  const [asking, setAsking] = useState<LockState | null>(null);
  const [message, setMessage] = useState('');
  const switchOn = async () => {
    setMessage('');
    const lock = await fetchLockState();
    if (await passkeysAvailable(lock)) {
      const answer = await enableWithPasskey();
      if (answer.kind === 'ok') onChanged();
      else setMessage(failure(answer));
      return;
    }
    setAsking(lock);
  };
  return (
    <>
      <Toggle
        label={t('FaceID to Unlock Velmora')}
        symbol="faceid"
        on={on}
        testId="lock-switch"
        onChange={(wanted) => (wanted ? void switchOn() : sendScreenIntent('advanced.switchLockOff'))}
      />
      {message && <p class="form-note note-red">{message}</p>}
      {asking && (
        <PasscodeSheet
          lock={asking}
          onDone={(switchedOn) => {
            setAsking(null);
            if (switchedOn) onChanged();
          }}
        />
      )}
    </>
  );
}
