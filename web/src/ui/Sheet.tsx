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

// The scrim and the surface every modal shares: a click on the scrim or
// Escape cancels, a click inside does not reach the scrim, focus moves to
// the surface's first button and back when it closes.
export function Modal(props: {
  onCancel: () => void;
  atBottom?: boolean;
  class: string;
  role: 'dialog' | 'alertdialog';
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  testId?: string;
  children: ComponentChildren;
}) {
  const surface = useRef<HTMLDivElement>(null);
  useEscape(props.onCancel, surface);
  return (
    <div class={props.atBottom ? 'scrim scrim-bottom' : 'scrim'} onClick={props.onCancel}>
      <div
        ref={surface}
        class={props.class}
        role={props.role}
        aria-modal="true"
        aria-label={props.label}
        aria-labelledby={props.labelledBy}
        aria-describedby={props.describedBy}
        data-testid={props.testId}
        onClick={(event) => event.stopPropagation()}
      >
        {props.children}
      </div>
    </div>
  );
}

interface AlertProps {
  title: string;
  message: string;
  actions: SheetAction[];
  onCancel: () => void;
}

export function Alert({ title, message, actions, onCancel }: AlertProps) {
  return (
    <Modal onCancel={onCancel} class="alert" role="alertdialog" labelledBy="alert-title" describedBy="alert-message">
      <h2 id="alert-title">{title}</h2>
      <p id="alert-message">{message}</p>
      <div class="alert-actions">
        {actions.map((action) => (
          <button key={action.label} type="button" class={`alert-action ${action.style ?? 'default'}`} onClick={action.onSelect}>
            {action.label}
          </button>
        ))}
      </div>
    </Modal>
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
  return (
    <Modal onCancel={cancel.onSelect} atBottom class="action-sheet" role="dialog" label={title}>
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
    </Modal>
  );
}

export function Card({ children, label }: { children: ComponentChildren; label: string }) {
  return (
    <div class="card" role="dialog" aria-label={label}>
      {children}
    </div>
  );
}
