// "Advanced Settings": the app icon, haptics, speak-first and the lock; the
// own API key (shown masked once accepted: the key itself never comes back
// from the server); the story switch, probability and theme.
import { useEffect, useRef, useState } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { knownSymbol, SystemSymbol } from '../../icons';
import { t } from '../../l10n';
import type { AdvancedView } from '../../protocol';
import { useEchoedValue } from '../echoedValue';
import { Alert, WordLimitAlert } from '../Sheet';
import { Block, Note, PlainTextField, Section, SettingsScreen, Slider, Toggle } from './Form';
import { LockSwitch } from './LockSwitch';
import { useOpened } from './routes';

const iconFiles: Readonly<Record<string, string>> = {
  girlfaceIcon: '/icons/alternate.svg',
  originIconPreview: '/icons/primary.svg',
};

// The key field keeps what is typed on the page only; "Save" sends it once,
// and the server stores it only when it passes the check and never sends it
// back. The check's answer depends on the text alone, so a second tap on
// "Save" for the text just sent (a double click, a tap while the answer is on
// its way) sends nothing: it would only be refused once the key is accepted.
function KeyEntry({ view }: { view: AdvancedView }) {
  const [draft, setDraft] = useState('');
  const checked = useRef<string | null>(null); // the text last sent to be checked
  // Accepted, or back to editable (here or in another tab): a new entry.
  useEffect(() => {
    checked.current = null;
  }, [view.apikeyValid]);
  return (
    <Block>
      {view.askingForKey && (
        <p class="form-note small" data-testid="key-request">
          {t('Paste your API key and tap Save to switch this on.')}
        </p>
      )}
      {view.checkedKeyInvalid && <p class="form-note note-red small">{t('Your API Key is invalid')}</p>}
      {view.apikeyValid && view.maskedKey !== null ? (
        <div class="inline-field">
          <span class="masked-key" data-testid="masked-key">
            {view.maskedKey}
          </span>
          <button
            type="button"
            class="text-button accent"
            onClick={() => {
              setDraft('');
              sendScreenIntent('advanced.editKey');
            }}
          >
            {t('Edit')}
          </button>
        </div>
      ) : (
        <div class="inline-field">
          <PlainTextField label="Paste OpenAI API Key here" value={draft} onValue={setDraft} masked />
          <button
            type="button"
            class="text-button accent"
            onClick={() => {
              if (draft === checked.current) return;
              checked.current = draft;
              sendScreenIntent('advanced.checkKey', { text: draft });
            }}
          >
            {t('Save')}
          </button>
        </div>
      )}
    </Block>
  );
}

function StoryBlock({ view }: { view: AdvancedView }) {
  const [probability, setProbability] = useEchoedValue(view.storyProbability, (value) =>
    sendScreenIntent('advanced.setStoryProbability', { value }),
  );
  const [theme, setTheme] = useEchoedValue(view.storyTheme, (text) => sendScreenIntent('advanced.themeEdited', { text }));
  return (
    <Block>
      <p class="form-line light">
        {t('Probability:')} <span class="yellow">{view.probabilityText}</span>
      </p>
      <Note>{t('The higher, the more likely the story will appear the next time you open the app.')}</Note>
      <Slider label={t('Probability')} value={probability} min={0} max={0.5} tone="yellow" onInput={setProbability} />
      <div class="theme-editor">
        <div class="editor-wrap">
          <textarea
            class={`editor theme-text${view.isEditing ? ' outlined' : ''}${theme === '' ? ' empty' : ''}`}
            aria-label={t('Story theme')}
            readOnly={!view.isEditing}
            value={theme}
            onInput={(event) => setTheme(event.currentTarget.value)}
          />
          {theme === '' && !view.isEditing && (
            <span class="editor-hint" aria-hidden="true">
              {t("Describe the story's theme, such as: emotional disputes, workplace competition, personal struggle")}
            </span>
          )}
        </div>
        <div class="theme-controls">
          {view.isEditing ? (
            <>
              <button type="button" class="icon-button" aria-label={t('Close')} onClick={() => sendScreenIntent('advanced.toggleThemeEditing')}>
                <SystemSymbol name="xmark" size={20} />
              </button>
              <button type="button" class="icon-button accent" aria-label={t('Done')} onClick={() => sendScreenIntent('advanced.toggleThemeEditing')}>
                <SystemSymbol name="checkmark" size={20} />
              </button>
            </>
          ) : (
            <button type="button" class="icon-button accent" aria-label={t('Edit Story Theme')} onClick={() => sendScreenIntent('advanced.toggleThemeEditing')}>
              <SystemSymbol name="pencil" size={20} />
            </button>
          )}
        </div>
      </div>
    </Block>
  );
}

// A row whose text downloads what the server makes at `href`.
function DownloadRow({ href, label, testId }: { href: string; label: string; testId: string }) {
  return (
    <div class="form-row">
      <span class="form-label">
        <a class="text-button plain" href={href} download data-testid={testId}>
          {label}
        </a>
      </span>
    </div>
  );
}

export function Advanced({ view, onBack }: { view: AdvancedView; onBack: () => void }) {
  useOpened('advanced');
  return (
    <SettingsScreen title={t('Advanced Settings')} onBack={onBack} testId="advanced-settings">
      <Section title={t('Basic Settings')}>
        <div class="form-row">
          <span class="form-label">
            <img class="icon-preview" src={iconFiles[view.iconPreview] ?? iconFiles.originIconPreview} alt="" />
            <button type="button" class="text-button plain" onClick={() => sendScreenIntent('advanced.toggleAppIcon')}>
              {t('Change App Icon')}
            </button>
          </span>
        </div>
        {view.hapticsRow && (
          <Toggle
            label={t(view.hapticsLabel)}
            symbol={knownSymbol(view.hapticsSymbol)}
            on={view.isHapticsOn}
            onChange={(on) => sendScreenIntent('advanced.setHaptics', { on })}
          />
        )}
        <Toggle
          label={t('Velmora Always Speaks First')}
          symbol="hand.wave"
          on={view.velmoraAlwaysSpeakFirst}
          onChange={(on) => sendScreenIntent('advanced.setSpeakFirst', { on })}
        />
        <Toggle
          label={t('Stream Replies')}
          symbol="message"
          on={view.streamReplies}
          onChange={(on) => sendScreenIntent('advanced.setStreamReplies', { on })}
          testId="stream-replies"
        />
        <LockSwitch on={view.shouldLockApp} onChanged={() => sendScreenIntent('advanced.opened')} />
      </Section>
      <Section title={t('NSFW Settings')}>
        <Toggle
          label={t('Use My Own API Key (Free)')}
          symbol={knownSymbol(view.keySymbol)}
          on={view.useMyKey}
          onChange={(on) => sendScreenIntent('advanced.setUseMyKey', { on })}
          testId="use-my-key"
        />
        {view.keyRows && (
          <>
            <Note>
              {t(
                'Create a key on the API keys page of the OpenAI developer platform (platform.openai.com/api-keys). The key is kept only on this machine and is never sent to the maker of Velmora. OpenAI charges for use once its trial credit is spent. With your own key the natural voice service is not available.',
              )}
            </Note>
            <Note tone="yellow">{t('Generating NSFW content may result in your API Key being banned.')}</Note>
            <KeyEntry view={view} />
          </>
        )}
      </Section>
      <Section title={t('Chat Style Injection')}>
        <Toggle
          label={t('Allow to advance story')}
          symbol={knownSymbol(view.storySymbol)}
          on={view.allowStory}
          onChange={(on) => sendScreenIntent('advanced.setAllowStory', { on })}
        />
        {view.allowStory && <StoryBlock view={view} />}
      </Section>
      <Section title={t('Your Data')}>
        <DownloadRow href="/api/backup" label={t('Back Up Now')} testId="back-up-now" />
        <DownloadRow href="/api/card" label={t('Export Character Card')} testId="export-card" />
        <DownloadRow
          href="/api/card?memories=1"
          label={t('Export Card with Memories')}
          testId="export-card-with-memories"
        />
        <Note>
          {t(
            'A backup is one file holding your characters, conversations, memories, settings and pictures; in a terminal, velmora restore FILE brings it back. A character card is a PNG other apps open; with memories it also carries the memories and your conversation.',
          )}
        </Note>
      </Section>
      {view.showAPIKeyValidAlert && (
        <Alert
          title={t('Success')}
          message={t('API Key saved successfully!')}
          onCancel={() => sendScreenIntent('advanced.dismissKeyAlert')}
          actions={[{ label: t('Got it!'), onSelect: () => sendScreenIntent('advanced.dismissKeyAlert') }]}
        />
      )}
      {view.showMaxInputAlert && (
        <WordLimitAlert message={view.alertMessage} onDismiss={() => sendScreenIntent('advanced.dismissLimitAlert')} />
      )}
    </SettingsScreen>
  );
}
