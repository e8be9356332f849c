// The lock API (/api/lock/*, docs/WEB_PROTOCOL.md "The lock"): the lock's
// state for this browser session, unlocking with a passkey or a passcode,
// and switching the lock on. The passcode travels only in POST bodies; the
// session is the server's HttpOnly cookie, which this code never sees.
// Main thread; every call answers a value, never throws.
import type {
  ErrorAnswer,
  LockState,
  PasscodeBody,
  PasskeyChallenge,
  PasskeyEnableBody,
  PasskeyUnlockBody,
  UnlockRefused,
} from './protocol';

export type { LockState };

// What an unlock or enable attempt came to. `retryAfter` is in seconds.
export type LockAnswer =
  | { kind: 'ok' }
  | { kind: 'wrong'; retryAfter: number }
  | { kind: 'wait'; retryAfter: number }
  | { kind: 'busy' }
  | { kind: 'failed'; message: string };

// Without an answer there is nothing to unlock and no rule to check a new
// passcode by (the server still checks it).
const unlocked: LockState = {
  locked: false,
  method: null,
  reason: '',
  passkeys: false,
  passcode: { minCharacters: 0, maxBytes: Number.MAX_SAFE_INTEGER, text: '' },
};

// A server without the lock API (404) has nothing to unlock.
export async function fetchLockState(): Promise<LockState> {
  const response = await fetch('/api/lock/state', { cache: 'no-store' }).catch(() => null);
  if (!response?.ok) return unlocked;
  const body = (await response.json().catch(() => null)) as LockState | null;
  return body ?? unlocked;
}

async function post(path: string, body: PasscodeBody | PasskeyEnableBody | PasskeyUnlockBody): Promise<LockAnswer> {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    cache: 'no-store',
  }).catch(() => null);
  if (!response) return { kind: 'failed', message: 'No connection to Velmora.' };
  if (response.ok) return { kind: 'ok' };
  const answer = (await response.json().catch(() => null)) as UnlockRefused | ErrorAnswer | null;
  const retryAfter = answer && 'retryAfter' in answer ? Math.max(0, Math.ceil(answer.retryAfter)) : 0;
  if (response.status === 403 && answer?.error === 'wrong') return { kind: 'wrong', retryAfter };
  if (response.status === 429) return { kind: 'wait', retryAfter };
  if (response.status === 409) return { kind: 'busy' };
  return { kind: 'failed', message: answer?.error ?? `HTTP ${response.status}` };
}

export function unlockWithPasscode(passcode: string): Promise<LockAnswer> {
  return post('/api/lock/unlock', { passcode });
}

export function enableWithPasscode(passcode: string): Promise<LockAnswer> {
  return post('/api/lock/enable', { passcode });
}

// Passkeys: WebAuthn with the device's own authenticator (fingerprint,
// face or device PIN), where the server offers them to this page (it
// decides from the host name and the scheme the page was opened at) and
// the browser has such an authenticator.
export async function passkeysAvailable(lock: LockState): Promise<boolean> {
  if (!lock.passkeys || typeof PublicKeyCredential === 'undefined') return false;
  return PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable().catch(() => false);
}

// Why `passcode` breaks the lock's rule (the rule's own text), or null when
// it keeps it: user-perceived characters and UTF-8 bytes, counted as the
// server counts them.
export function passcodeRefusal(passcode: string, lock: LockState): string | null {
  const rule = lock.passcode;
  const characters = [...new Intl.Segmenter().segment(passcode)].length;
  const bytes = new TextEncoder().encode(passcode).length;
  return characters < rule.minCharacters || bytes > rule.maxBytes ? rule.text : null;
}

function fromBase64Url(text: string): Uint8Array<ArrayBuffer> {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(plain.length);
  for (let i = 0; i < plain.length; i++) bytes[i] = plain.charCodeAt(i);
  return bytes;
}

function toBase64Url(buffer: ArrayBuffer): string {
  let plain = '';
  for (const byte of new Uint8Array(buffer)) plain += String.fromCharCode(byte);
  return btoa(plain).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

async function fetchChallenge(): Promise<PasskeyChallenge | null> {
  const response = await fetch('/api/lock/passkey/challenge', { method: 'POST', cache: 'no-store' }).catch(() => null);
  if (!response?.ok) return null;
  return (await response.json().catch(() => null)) as PasskeyChallenge | null;
}

// The browser's own error names (NotAllowedError: the user cancelled or the
// time ran out) are shown as they are.
function refused(error: unknown): LockAnswer {
  return { kind: 'failed', message: error instanceof Error ? error.message : String(error) };
}

export async function unlockWithPasskey(): Promise<LockAnswer> {
  const challenge = await fetchChallenge();
  if (!challenge) return { kind: 'failed', message: 'The passkey could not be asked for.' };
  try {
    const credential = (await navigator.credentials.get({
      publicKey: {
        challenge: fromBase64Url(challenge.challenge),
        rpId: challenge.rpId,
        userVerification: 'required',
        timeout: 120000,
        allowCredentials: challenge.credentialId
          ? [{ type: 'public-key', id: fromBase64Url(challenge.credentialId), transports: ['internal'] }]
          : [],
      },
    })) as PublicKeyCredential | null;
    if (!credential) return { kind: 'failed', message: 'No passkey was given.' };
    const response = credential.response as AuthenticatorAssertionResponse;
    return post('/api/lock/passkey/unlock', {
      clientDataJSON: toBase64Url(response.clientDataJSON),
      authenticatorData: toBase64Url(response.authenticatorData),
      signature: toBase64Url(response.signature),
    });
  } catch (error) {
    return refused(error);
  }
}

export async function enableWithPasskey(): Promise<LockAnswer> {
  const challenge = await fetchChallenge();
  if (!challenge) return { kind: 'failed', message: 'The passkey could not be asked for.' };
  try {
    const credential = (await navigator.credentials.create({
      publicKey: {
        challenge: fromBase64Url(challenge.challenge),
        rp: { id: challenge.rpId, name: 'Velmora' },
        user: { id: crypto.getRandomValues(new Uint8Array(16)), name: 'Velmora', displayName: 'Velmora' },
        pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
        authenticatorSelection: {
          authenticatorAttachment: 'platform',
          userVerification: 'required',
          residentKey: 'discouraged',
        },
        attestation: 'none',
        timeout: 120000,
      },
    })) as PublicKeyCredential | null;
    if (!credential) return { kind: 'failed', message: 'No passkey was made.' };
    const response = credential.response as AuthenticatorAttestationResponse;
    return post('/api/lock/passkey/enable', {
      clientDataJSON: toBase64Url(response.clientDataJSON),
      attestationObject: toBase64Url(response.attestationObject),
    });
  } catch (error) {
    return refused(error);
  }
}
