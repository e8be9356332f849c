// The text presentation: the header picture fading into the background
// (or a plain square), the message list, and the input bar with the voice
// icon, a growing text field and the send button.
import { useEffect, useRef, useState } from 'preact/hooks';
import { sendIntent } from '../connection';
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
    sendIntent('sendTypedMessage', {});
    setDraft('');
    if (coarsePointer()) field.current?.blur();
  };

  return (
    <div class="input-bar">
      <button
        type="button"
        class="icon-button voice-button"
        aria-label={t('Voice')}
        onClick={() => sendIntent('setMode', { mode: 'chat' })}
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
          sendIntent('inputEdited', { text });
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            send();
          }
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
