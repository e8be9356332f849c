// The onboarding: "Choose a Character" (the card stack) and "User
// Information" (language, nickname, then the avatar and the role setting).
// Everything shown comes from the server's `onboarding` state; the page
// sends the user's choices and keeps only the text being typed.
import { useEffect } from 'preact/hooks';
import { sendScreenIntent } from '../connection';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import type { Language, OnboardingView } from '../protocol';
import { Avatar } from './Avatar';
import { CardStack } from './CardStack';
import { useEchoedValue } from './echoedValue';
import { NavBar } from './NavBar';
import { WordLimitAlert } from './Sheet';

function ChooseCharacter({ view }: { view: OnboardingView }) {
  return (
    <div class="screen onboarding" data-testid="choose-character">
      <NavBar title={t('Choose a Character')} />
      <div class="onboarding-body">
        <CardStack
          cards={view.cards}
          currentIndex={view.currentIndex}
          selectedName={view.characterName}
          onSettle={(index) => sendScreenIntent('onboarding.indexSettled', { index })}
          onTap={(index) => sendScreenIntent('onboarding.tapCard', { index })}
        />
        <p class="swipe-hint">{t('Swipe to browse characters')}</p>
        <button type="button" class="big-button" onClick={() => sendScreenIntent('onboarding.confirmCharacter')}>
          {t('Confirm')}
        </button>
      </div>
    </div>
  );
}

function NicknameRow({ view }: { view: OnboardingView }) {
  const [name, setName] = useEchoedValue(view.userName, (text) => sendScreenIntent('onboarding.nameEdited', { text }));
  return (
    <div class="form-row">
      <label class="form-label nickname-label" for="nickname">
        {t('User Name:')}
        <span class="required" aria-hidden="true">
          {t('*')}
        </span>
      </label>
      <input
        id="nickname"
        class="form-input"
        type="text"
        autocomplete="nickname"
        enterKeyHint="done"
        placeholder={t('Enter Your Nickname')}
        value={name}
        onInput={(event) => setName(event.currentTarget.value)}
      />
      {view.checkmark && (
        <button type="button" class="icon-button accent" aria-label={t('Add your picture and role')} onClick={() => sendScreenIntent('onboarding.showAvatar')}>
          <SystemSymbol name="checkmark" size={24} />
        </button>
      )}
    </div>
  );
}

function RoleSetting({ view }: { view: OnboardingView }) {
  const [text, setText] = useEchoedValue(view.userSetting, (value) =>
    sendScreenIntent('onboarding.roleSettingEdited', { text: value }),
  );
  const width = Math.min(430, document.documentElement.clientWidth);
  return (
    <div class="role-setting">
      <Avatar name={view.userName} size={Math.round(width * 0.2)} picture={`/pictures/${encodeURIComponent(view.userName)}`} />
      <label class="editor-heading" for="role-setting">
        {t('Your Role Setting:')}
      </label>
      <div class="editor-wrap">
        <textarea
          id="role-setting"
          class={`editor role-editor${text === '' ? ' empty' : ''}`}
          value={text}
          onInput={(event) => setText(event.currentTarget.value)}
        />
        {view.roleSettingHint && text === '' && (
          <span class="editor-hint" aria-hidden="true">
            {t('Your personality, or your relationship, etc.')}
          </span>
        )}
      </div>
    </div>
  );
}

function UserInformation({ view }: { view: OnboardingView }) {
  return (
    <div class="screen onboarding settings" data-testid="user-information">
      <NavBar title={t('User Information')} onBack={() => sendScreenIntent('onboarding.back')} />
      <div class="form">
        <section class="form-section">
          <h2 class="form-section-title">{t('User Information')}</h2>
          <div class="form-group">
            <label class="form-row">
              <span class="form-label">{t('Language')}</span>
              <select
                class="form-select"
                value={view.language}
                onChange={(event) =>
                  sendScreenIntent('onboarding.setLanguage', { language: event.currentTarget.value as Language })
                }
              >
                {view.languages.map((language) => (
                  <option key={language.value} value={language.value}>
                    {t(language.label)}
                  </option>
                ))}
              </select>
            </label>
            <NicknameRow view={view} />
          </div>
        </section>
        <div class="onboarding-lower">
          {view.shouldShowAvatar && <RoleSetting view={view} />}
          {view.nameReminder && <p class="name-reminder">{t('* Please enter your name')}</p>}
          <button
            type="button"
            class="big-button"
            disabled={!view.completeEnabled}
            onClick={() => sendScreenIntent('onboarding.complete')}
          >
            {t(view.completeLabel)}
          </button>
        </div>
      </div>
      {view.showAlert && (
        <WordLimitAlert message={view.alertMessage} onDismiss={() => sendScreenIntent('onboarding.dismissAlert')} />
      )}
    </div>
  );
}

export function Onboarding({ view }: { view: OnboardingView }) {
  useEffect(() => {
    sendScreenIntent('onboarding.setDeviceLanguage', { languageTag: navigator.language ?? '' });
  }, []);
  return view.stage === 'chooseCharacter' ? <ChooseCharacter view={view} /> : <UserInformation view={view} />;
}
