// The text presentation: the header picture fading into the background
// (or a plain square), the message list, and the input bar with the voice
// icon, a growing text field and the send button.
//
// The field's draft is this page's own: Send carries it, so a page never
// sends what another tab typed. A text the server refuses to send (too
// long) comes back into the field unless the user has typed again. On a
// desktop keyboard Enter sends and Shift+Enter starts a new line; on a
// phone the keyboard's return key starts a new line and the send button
// sends.
import { useEffect, useRef, useState } from 'preact/hooks';
import { onAnswer, sendIntent } from '../connection';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import type { ConversationView } from '../protocol';
import { useStore } from '../store';
import { MessageList } from './MessageList';

const FIELD_MAX_PX = 140;
const coarsePointer = () => typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;

function Header({ view }: { view: ConversationView }) {
  if (view.header === 'none') return null;
  return (
    <div class={`header header-${view.header}`} aria-hidden="true">
      {view.header === 'picture' && view.agentPicture && <img src={view.agentPicture} alt="" draggable={false} />}
    </div>
  );
}

function InputBar({ view }: { view: ConversationView }) {
  const [draft, setDraft] = useState(view.inputText);
  const field = useRef<HTMLTextAreaElement>(null);
  const pendingSend = useRef<{ id: number; text: string } | null>(null);

  useEffect(
    () =>
      onAnswer((id, refusal) => {
        const pending = pendingSend.current;
        if (!pending || pending.id !== id) return;
        pendingSend.current = null;
        if (refusal !== null) setDraft((current) => (current === '' ? pending.text : current));
      }),
    [],
  );

  // Grows with its text (an empty field keeps its one-line height even when
  // the placeholder would wrap); again once the fonts have loaded.
  useEffect(() => {
    const fit = () => {
      const element = field.current;
      if (!element) return;
      element.style.height = '';
      if (element.value) element.style.height = `${Math.min(FIELD_MAX_PX, element.scrollHeight)}px`;
    };
    fit();
    void document.fonts?.ready.then(fit);
  }, [draft]);

  const send = () => {
    pendingSend.current = { id: sendIntent('conversation.sendTypedMessage', { text: draft }), text: draft };
    setDraft('');
    if (coarsePointer()) field.current?.blur();
  };

  return (
    <div class="input-bar">
      <button
        type="button"
        class="icon-button voice-button"
        aria-label={t('Voice')}
        onClick={() => sendIntent('conversation.setMode', { mode: 'chat' })}
      >
        <SystemSymbol name="waveform.path.ecg" size={24} />
      </button>
      <textarea
        ref={field}
        class="text-field"
        rows={1}
        value={draft}
        placeholder={t('Type to chat, or use / for actions')}
        aria-label={t('Message')}
        onInput={(event) => {
          const text = event.currentTarget.value;
          setDraft(text);
          sendIntent('conversation.inputEdited', { text });
        }}
        enterkeyhint={coarsePointer() ? 'enter' : 'send'}
        onKeyDown={(event) => {
          if (event.key !== 'Enter' || event.isComposing) return;
          const sends = event.ctrlKey || event.metaKey || (!event.shiftKey && !event.altKey && !coarsePointer());
          if (!sends) return;
          event.preventDefault();
          send();
        }}
      />
      <button type="button" class="icon-button send-button" aria-label={t('Send')} onClick={send}>
        <SystemSymbol name="arrow.up" size={22} strokeWidth={2.4} />
      </button>
    </div>
  );
}

export function TextPresentation({ view }: { view: ConversationView }) {
  const messages = useStore((s) => s.messages);
  const from = useStore((s) => s.messagesFrom);
  return (
    <div class="text" data-testid="text">
      <Header view={view} />
      <MessageList messages={messages} from={from} view={view} />
      <InputBar view={view} />
    </div>
  );
}
