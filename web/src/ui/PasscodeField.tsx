// One masked passcode field, as the lock screen and the passcode sheet show
// it: its label doubles as the placeholder, and `onValue` gets every edit.
import type { Ref } from 'preact';
import { t } from '../l10n';

export function PasscodeField({
  label,
  autocomplete,
  value,
  onValue,
  disabled = false,
  autoFocus = false,
  fieldRef,
  name,
}: {
  label: string;
  autocomplete: 'current-password' | 'new-password';
  value: string;
  onValue: (value: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  fieldRef?: Ref<HTMLInputElement>;
  name?: string;
}) {
  return (
    <input
      ref={fieldRef}
      class="lock-field"
      type="password"
      name={name}
      autocomplete={autocomplete}
      aria-label={t(label)}
      placeholder={t(label)}
      value={value}
      disabled={disabled}
      autoFocus={autoFocus}
      onInput={(event) => onValue(event.currentTarget.value)}
    />
  );
}
