// "Character Settings": the character's picture, gender and name (a rename
// resets the conversation shown), the traits and setting editors with their
// limits, the user's own name and role, what the character has learned, the milestones, the reflection
// history with its undo, and "Reset Memory" with its confirmation.
import { useEffect } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { knownSymbol, SystemSymbol } from '../../icons';
import { t } from '../../l10n';
import type { CharacterView } from '../../protocol';
import { Avatar } from '../Avatar';
import { useEchoedValue } from '../echoedValue';
import { Alert, WordLimitAlert } from '../Sheet';
import { NavigationRow, Section, SettingsScreen, Toggle } from './Form';
import { Reflections } from './Reflections';
import { useOpened } from './routes';

type EditorSection = 'traits' | 'setting' | 'role';

const editorLabels: Record<EditorSection, string> = {
  traits: 'Traits',
  setting: 'Character Setting',
  role: 'Your Role',
};

function NameRow({ view }: { view: CharacterView }) {
  const [name, setName] = useEchoedValue(view.changedAgentName, (text) =>
    sendScreenIntent('character.nameEdited', { text }),
  );
  return (
    <>
      <div class="form-row">
        <label class="form-label" for="character-name">
          {t('Character Name')}
        </label>
        <input
          id="character-name"
          class="form-input accent"
          type="text"
          autocomplete="off"
          autocorrect="off"
          spellcheck={false}
          placeholder={t('Character Name')}
          value={name}
          onInput={(event) => setName(event.currentTarget.value)}
        />
        {view.nameChanged && (
          <button
            type="button"
            class="icon-button accent"
            aria-label={t('Change name')}
            onClick={() => sendScreenIntent('character.applyNameChange')}
          >
            <SystemSymbol name="checkmark" size={24} strokeWidth={1.5} />
          </button>
        )}
      </div>
      {view.nameChanged && <p class="form-note note-yellow">{t('Change name will reset history.')}</p>}
      {view.nameRefusal && (
        <p class="form-note note-red" role="alert">
          {t(view.nameRefusal)}
        </p>
      )}
    </>
  );
}

// The user's own name, stored when the field is left or Enter is pressed; a
// blank one is refused by the server (its notice says why) and the field
// shows the stored name again.
function UserNameRow({ name }: { name: string }) {
  return (
    <div class="form-row">
      <label class="form-label" for="user-name">
        {t('Your Name')}
      </label>
      <input
        key={name}
        id="user-name"
        class="form-input accent"
        type="text"
        autocomplete="off"
        spellcheck={false}
        placeholder={t('Your Name')}
        defaultValue={name}
        onChange={(event) => {
          const input = event.currentTarget;
          sendScreenIntent('character.setUserName', { text: input.value });
          if (input.value.trim() === '') input.value = name;
        }}
      />
    </div>
  );
}

function Editor(props: { section: EditorSection; stored: string; editing: boolean; working: string; minHeight: number }) {
  const { section } = props;
  const [text, setText] = useEchoedValue(props.working, (value) =>
    sendScreenIntent('character.edited', { section, text: value }),
  );
  if (!props.editing) {
    return (
      <div class="section-editor">
        <p class="stored-text">{props.stored}</p>
        <button type="button" class="text-button accent" onClick={() => sendScreenIntent('character.beginEdit', { section })}>
          <SystemSymbol name="pencil" size={16} />
          {t('Edit')}
        </button>
      </div>
    );
  }
  return (
    <div class="section-editor">
      <textarea
        class="editor outlined"
        style={{ minHeight: `${props.minHeight}px` }}
        aria-label={t(editorLabels[section])}
        value={text}
        onInput={(event) => setText(event.currentTarget.value)}
      />
      <div class="editor-buttons">
        <button type="button" class="text-button yellow" onClick={() => sendScreenIntent('character.cancelEdit', { section })}>
          {t('Cancel')}
        </button>
        <button type="button" class="text-button accent" onClick={() => sendScreenIntent('character.saveEdit', { section })}>
          {t('Save')}
        </button>
      </div>
    </div>
  );
}

function Milestones({ view }: { view: CharacterView }) {
  if (view.milestones.length === 0) return null;
  return (
    <Section>
      <details class="milestones" open>
        <summary class="form-row">{t('Milestone')}</summary>
        <ol class="milestone-list">
          {view.milestones.map((milestone, index) => (
            <li key={index} class={milestone.divider ? 'divided' : ''}>
              <span class="milestone-dot" aria-hidden="true" />
              <span>
                <span class="milestone-date">{milestone.date}</span>
                <span class="milestone-story">{milestone.story}</span>
              </span>
            </li>
          ))}
        </ol>
      </details>
    </Section>
  );
}

export function Character(props: { view: CharacterView; onBack: () => void; onMemories: () => void }) {
  const { view, onBack } = props;
  useOpened('character');
  useEffect(() => {
    const options = Intl.DateTimeFormat().resolvedOptions();
    sendScreenIntent('character.setLocale', { locale: options.locale, timeZone: options.timeZone });
  }, []);
  const width = Math.min(430, document.documentElement.clientWidth);
  return (
    <SettingsScreen title={t('Character Settings')} onBack={onBack} testId="character-settings">
      <Section title={t('Character')}>
        <div class="form-avatar">
          <Avatar
            key={view.agentName}
            name={view.agentName}
            size={Math.round(width * 0.8)}
            picture={`/pictures/${encodeURIComponent(view.agentName)}`}
          />
        </div>
        <Toggle
          label={t(view.genderLabel)}
          symbol={knownSymbol(view.genderSymbol)}
          on={view.isFemale}
          onChange={(on) => sendScreenIntent('character.setFemale', { on })}
          testId="gender"
        />
        <NameRow view={view} />
      </Section>
      <Section title={t('Traits')}>
        <Editor section="traits" stored={view.traits} editing={view.isEditingTraits} working={view.tempTraits} minHeight={100} />
      </Section>
      <Section title={t('Character Setting')}>
        <Editor
          section="setting"
          stored={view.agentSetting}
          editing={view.isEditingAgentSettings}
          working={view.tempSettings}
          minHeight={150}
        />
        {view.agentSummary !== '' && (
          <div class="summary">
            <h3 class="summary-heading">{t('Personality:')}</h3>
            <p class="summary-text">{view.agentSummary}</p>
          </div>
        )}
      </Section>
      {view.userSummary !== '' && (
        <Section>
          <div class="summary">
            <h3 class="summary-heading">{t('Impression of you:')}</h3>
            <p class="summary-text">{view.userSummary}</p>
          </div>
        </Section>
      )}
      <Section title={t('You')}>
        <UserNameRow name={view.userName} />
        <div class="form-row">
          <span class="form-label">{t('Your Role')}</span>
        </div>
        <Editor
          section="role"
          stored={view.userSetting}
          editing={view.isEditingUserSetting}
          working={view.tempUserSetting}
          minHeight={120}
        />
      </Section>
      <Milestones view={view} />
      <Reflections />
      <Section>
        <NavigationRow symbol="brain" title={t('Memories')} onSelect={props.onMemories} />
      </Section>
      <Section>
        <button type="button" class="form-row destructive" onClick={() => sendScreenIntent('character.requestReset')}>
          {t('Reset Memory')}
        </button>
      </Section>
      {view.showAlert && (
        <WordLimitAlert message={view.alertMessage} onDismiss={() => sendScreenIntent('character.dismissAlert')} />
      )}
      {view.showingResetAlert && (
        <Alert
          title={t('Reset Memory')}
          message={t('Are you sure you want to reset? This will remove all previous messages and memories.')}
          onCancel={() => sendScreenIntent('character.cancelReset')}
          actions={[
            { label: t('Cancel'), onSelect: () => sendScreenIntent('character.cancelReset'), style: 'cancel' },
            { label: t('Reset'), onSelect: () => sendScreenIntent('character.confirmReset'), style: 'destructive' },
          ]}
        />
      )}
    </SettingsScreen>
  );
}
