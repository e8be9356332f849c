// Modal surfaces: an alert (title, message, actions) and an action sheet
// (title, actions, a cancel action), each over a scrim that dims the
// screen. Focus moves into the surface; Escape cancels.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { t } from '../l10n';

export interface SheetAction {
  label: string;
  onSelect: () => void;
  style?: 'default' | 'cancel' | 'destructive';
}

export function useEscape(onCancel: () => void, surface: { current: HTMLElement | null }) {
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    surface.current?.querySelector<HTMLElement>('button')?.focus();
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('keydown', key);
      previous?.focus?.();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
}

interface AlertProps {
  title: string;
  message: string;
  actions: SheetAction[];
  onCancel: () => void;
}

export function Alert({ title, message, actions, onCancel }: AlertProps) {
  const surface = useRef<HTMLDivElement>(null);
  useEscape(onCancel, surface);
  return (
    <div class="scrim" onClick={onCancel}>
      <div
        ref={surface}
        class="alert"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="alert-title"
        aria-describedby="alert-message"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="alert-title">{title}</h2>
        <p id="alert-message">{message}</p>
        <div class="alert-actions">
          {actions.map((action) => (
            <button key={action.label} type="button" class={`alert-action ${action.style ?? 'default'}`} onClick={action.onSelect}>
              {action.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

// The alert every text limit raises: "Word Limit Exceeded", the limit's
// message (a localisation key) and "Got it!".
export function WordLimitAlert({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <Alert
      title={t('Word Limit Exceeded')}
      message={t(message)}
      onCancel={onDismiss}
      actions={[{ label: t('Got it!'), onSelect: onDismiss }]}
    />
  );
}

interface ActionSheetProps {
  title: string;
  actions: SheetAction[];
  cancel: SheetAction;
}

export function ActionSheet({ title, actions, cancel }: ActionSheetProps) {
  const surface = useRef<HTMLDivElement>(null);
  useEscape(cancel.onSelect, surface);
  return (
    <div class="scrim scrim-bottom" onClick={cancel.onSelect}>
      <div ref={surface} class="action-sheet" role="dialog" aria-modal="true" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <div class="action-group">
          <p class="action-title">{title}</p>
          {actions.map((action) => (
            <button key={action.label} type="button" class="action" onClick={action.onSelect}>
              {action.label}
            </button>
          ))}
        </div>
        <button type="button" class="action action-cancel" onClick={cancel.onSelect}>
          {cancel.label}
        </button>
      </div>
    </div>
  );
}

export function Card({ children, label }: { children: ComponentChildren; label: string }) {
  return (
    <div class="card" role="dialog" aria-label={label}>
      {children}
    </div>
  );
}
