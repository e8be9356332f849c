// The lock screen, shown while this browser session has not passed the
// lock: the "faceid" symbol asks for the passkey (at once when the lock
// uses one, as the phone asks for its biometric check), a passcode field
// when the lock uses a passcode, and the server's answers: a wrong
// passcode, the wait after too many, a busy check. `onUnlocked` runs once
// the server has let this session in.
import { useEffect, useRef, useState } from 'preact/hooks';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import { PasscodeField } from './PasscodeField';
import {
  type LockAnswer,
  type LockState,
  passkeysAvailable,
  unlockWithPasscode,
  unlockWithPasskey,
} from '../lock';

// Counts down to zero, one step a second, from each new start value.
function useCountdown(): [number, (seconds: number) => void] {
  const [left, setLeft] = useState(0);
  useEffect(() => {
    if (left <= 0) return undefined;
    const timer = setTimeout(() => setLeft(left - 1), 1000);
    return () => clearTimeout(timer);
  }, [left]);
  return [left, setLeft];
}

function answerText(answer: LockAnswer): string {
  switch (answer.kind) {
    case 'wrong':
      return t('Wrong passcode.');
    case 'wait':
      return t('Too many tries.');
    case 'busy':
      return t('Another unlock is being checked. Try again.');
    case 'failed':
      return answer.message;
    case 'ok':
      return '';
  }
}

export function LockScreen({ lock, onUnlocked }: { lock: LockState; onUnlocked: () => void }) {
  const [passkey, setPasskey] = useState<boolean | null>(null);
  const [passcode, setPasscode] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [wait, startWait] = useCountdown();
  const field = useRef<HTMLInputElement>(null);

  const settle = (answer: LockAnswer) => {
    setBusy(false);
    if (answer.kind === 'ok') {
      onUnlocked();
      return;
    }
    setMessage(answerText(answer));
    if (answer.kind === 'wrong' || answer.kind === 'wait') startWait(answer.retryAfter);
    field.current?.focus();
  };

  const askPasskey = async () => {
    if (busy) return;
    setBusy(true);
    setMessage('');
    settle(await unlockWithPasskey());
  };

  useEffect(() => {
    if (lock.method !== 'passkey') {
      setPasskey(false);
      return;
    }
    void passkeysAvailable(lock).then((available) => {
      setPasskey(available);
      if (available) void askPasskey();
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy || wait > 0 || passcode.length === 0) return;
    setBusy(true);
    setMessage('');
    const answer = await unlockWithPasscode(passcode);
    if (answer.kind !== 'ok') setPasscode('');
    settle(answer);
  };

  const symbolAction = lock.method === 'passkey' && passkey ? () => void askPasskey() : () => field.current?.focus();
  return (
    <div class="screen lock" data-testid="lock">
      <div class="lock-body">
        <button type="button" class="lock-symbol" aria-label={t('FaceID to Unlock Velmora')} onClick={symbolAction} disabled={busy}>
          <SystemSymbol name="faceid" size={64} strokeWidth={1.2} />
        </button>
        <p class="lock-reason">{t(lock.reason || 'We need to unlock your data.')}</p>
        {lock.method === 'passcode' && (
          <form class="lock-form" onSubmit={(event) => void submit(event)}>
            <PasscodeField
              fieldRef={field}
              name="passcode"
              label="Passcode"
              autocomplete="current-password"
              value={passcode}
              onValue={setPasscode}
              disabled={busy || wait > 0}
            />
            <button type="submit" class="lock-button" disabled={busy || wait > 0 || passcode.length === 0}>
              {t('Unlock')}
            </button>
          </form>
        )}
        {lock.method === null && (
          <p class="lock-message">{t('The lock is on but has no passcode or passkey. Switch it off with: velmora prefs set shouldLockApp false')}</p>
        )}
        {lock.method === 'passkey' && passkey === false && (
          <p class="lock-message">{t('This browser cannot use the passkey that locks Velmora. Open Velmora where the passkey was made.')}</p>
        )}
        <p class="lock-message" role="status" data-testid="lock-message">
          {message}
          {wait > 0 && ` ${t('Try again in')} ${wait} s`}
        </p>
      </div>
    </div>
  );
}
