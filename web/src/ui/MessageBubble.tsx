// One message of the list. System lines are thin centred grey text; user
// and assistant messages are bubbles of the same width told apart by
// colour, the assistant's with a speaker icon. A long press (or the context
// menu key, or a right click) offers "Copy" and, for replies, "Edit"; the
// edit happens in place and the server cuts and stamps the saved text. A
// reply whose prompt's memories were recorded also offers "Why it
// remembered".
import { useEffect, useRef, useState } from 'preact/hooks';
import { sendIntent, sendScreenIntent } from '../connection';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import type { MessageItem } from '../protocol';
import { memories, showNotice } from '../store';
import { FormattedText } from './FormattedText';

const SPEAKER_FILL_MS = 500;

// Copy and Edit start from the text as first stored, not from the latest
// edit the bubble shows.
function firstStored(message: MessageItem): string {
  return message.content ?? message.text;
}
const LONG_PRESS_MS = 500;

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    showNotice(t('Copied'));
  } catch {
    showNotice(t('Copying is not allowed here.'));
  }
}

interface MenuProps {
  canEdit: boolean;
  onCopy: () => void;
  onEdit: () => void;
  onWhy: (() => void) | undefined;
  onClose: () => void;
}

function ContextMenu({ canEdit, onCopy, onEdit, onWhy, onClose }: MenuProps) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    first.current?.focus();
    const close = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    document.addEventListener('keydown', close);
    return () => document.removeEventListener('keydown', close);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <>
      <div class="menu-scrim" onClick={onClose} />
      <div class="context-menu" role="menu">
        <button ref={first} type="button" role="menuitem" onClick={onCopy}>
          <span>{t('Copy')}</span>
          <SystemSymbol name="doc.on.doc" size={18} />
        </button>
        {canEdit && (
          <button type="button" role="menuitem" onClick={onEdit}>
            <span>{t('Edit')}</span>
            <SystemSymbol name="pencil" size={18} />
          </button>
        )}
        {onWhy && (
          <button type="button" role="menuitem" onClick={onWhy}>
            <span>{t('Why it remembered')}</span>
            <SystemSymbol name="brain" size={18} />
          </button>
        )}
      </div>
    </>
  );
}

function useLongPress(open: () => void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef({ x: 0, y: 0 });
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  return {
    onPointerDown: (event: PointerEvent) => {
      if (event.pointerType === 'mouse') return;
      start.current = { x: event.clientX, y: event.clientY };
      cancel();
      timer.current = setTimeout(open, LONG_PRESS_MS);
    },
    onPointerMove: (event: PointerEvent) => {
      if (Math.hypot(event.clientX - start.current.x, event.clientY - start.current.y) > 10) cancel();
    },
    onPointerUp: cancel,
    onPointerCancel: cancel,
    onContextMenu: (event: Event) => {
      event.preventDefault();
      cancel();
      open();
    },
  };
}

function EditField({ message, onDone }: { message: MessageItem; onDone: () => void }) {
  const [draft, setDraft] = useState(firstStored(message));
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const element = field.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  }, []);
  useEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.min(200, Math.max(30, element.scrollHeight))}px`;
  }, [draft]);
  const save = () => {
    sendIntent('conversation.saveEdit', { id: message.id, text: draft });
    onDone();
  };
  return (
    <div class="edit">
      <textarea
        ref={field}
        class="edit-field"
        value={draft}
        placeholder={t('Edit message')}
        aria-label={t('Edit message')}
        rows={1}
        onInput={(event) => setDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey) {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === 'Escape') onDone();
        }}
      />
      <div class="edit-buttons">
        <button type="button" class="icon-button cancel" aria-label={t('Cancel')} onClick={onDone}>
          <SystemSymbol name="xmark" size={24} />
        </button>
        <button type="button" class="icon-button save" aria-label={t('Save')} onClick={save}>
          <SystemSymbol name="checkmark" size={24} />
        </button>
      </div>
    </div>
  );
}

interface Props {
  message: MessageItem;
  speakerIcons: boolean;
  editing: boolean;
  setEditing: (id: string | null) => void;
}

export function MessageBubble({ message, speakerIcons, editing, setEditing }: Props) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [speakerFilled, setSpeakerFilled] = useState(false);
  const press = useLongPress(() => setMenuOpen(true));

  useEffect(() => {
    if (!speakerFilled) return undefined;
    const timer = setTimeout(() => setSpeakerFilled(false), SPEAKER_FILL_MS);
    return () => clearTimeout(timer);
  }, [speakerFilled]);

  if (message.role === 'system') {
    return (
      <p class="system-line" data-role="system">
        {message.text}
      </p>
    );
  }

  const showSpeaker = message.canReplay && speakerIcons;
  const explained = message.role === 'assistant' && (memories.value?.explainable.includes(message.id) ?? false);
  return (
    <div class={`message message-${message.role}`} data-role={message.role} data-id={message.id}>
      {editing ? (
        <EditField message={message} onDone={() => setEditing(null)} />
      ) : (
        <div class="message-row">
          <div
            class="bubble"
            tabIndex={0}
            aria-haspopup="menu"
            onKeyDown={(event) => {
              if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey) || event.key === 'Enter') {
                event.preventDefault();
                setMenuOpen(true);
              }
            }}
            {...press}
          >
            <FormattedText text={message.text} segments={message.segments} />
          </div>
          {showSpeaker && (
            <button
              type="button"
              class="icon-button speaker"
              aria-label={t('Play')}
              data-filled={speakerFilled ? 'true' : 'false'}
              onClick={() => {
                setSpeakerFilled(true);
                sendIntent('conversation.replayMessage', { id: message.id });
              }}
            >
              <SystemSymbol name={speakerFilled ? 'speaker.wave.2.fill' : 'speaker.wave.2'} size={20} />
            </button>
          )}
          {menuOpen && (
            <ContextMenu
              canEdit={message.canEdit}
              onClose={() => setMenuOpen(false)}
              onCopy={() => {
                setMenuOpen(false);
                void copyText(firstStored(message));
              }}
              onEdit={() => {
                setMenuOpen(false);
                setEditing(message.id);
              }}
              onWhy={
                explained
                  ? () => {
                      setMenuOpen(false);
                      sendScreenIntent('memories.why', { replyId: message.id });
                    }
                  : undefined
              }
            />
          )}
        </div>
      )}
    </div>
  );
}
