// The page's root: the lock screen while this browser session is locked,
// else the server's root screen (onboarding or the conversation), the
// settings screens kept in the URL hash, and the notices that float over
// everything.
import { useEffect, useState } from 'preact/hooks';
import { onCommand, onOpen, sendIntent, startConnection } from '../connection';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import { fetchLockState, type LockState } from '../lock';
import { installAppIcon, showAppIcon } from '../platform/appIcon';
import { keepAwake } from '../platform/device';
import { markOnce } from '../platform/marks';
import type { ConversationView } from '../protocol';
import * as store from '../store';
import { lazyScreen, Splash } from './lazyScreen';
import { NavBar } from './NavBar';
import { Card } from './Sheet';
import { type SettingsPage, useRoute } from './settings/routes';
import { TextPresentation } from './TextPresentation';
import { VoicePresentation } from './VoicePresentation';
import { WhySheet } from './WhySheet';

const LockScreen = lazyScreen(() => import('./LockScreen').then((module) => module.LockScreen));
const Onboarding = lazyScreen(() => import('./Onboarding').then((module) => module.Onboarding));
const SettingsScreens = lazyScreen(() => import('./settings/Screens').then((module) => module.SettingsScreens));

// The screens a page that opens on the conversation may want next, fetched
// once it has started (see platform/idle.ts).
export function preloadScreens(): void {
  void LockScreen.preload();
  void SettingsScreens.preload();
}

function ReviewCard() {
  return (
    <div class="review-layer">
      <Card label={t('Enjoying Velmora?')}>
        <p class="review-stars" aria-hidden="true">
          {[0, 1, 2, 3, 4].map((i) => (
            <SystemSymbol key={i} name="star.fill" size={20} color="var(--c-bgYellow)" />
          ))}
        </p>
        <h2 class="review-title">{t('Enjoying Velmora?')}</h2>
        <p class="review-text">{t('Tell us how your conversations feel. A few words help us make Velmora better.')}</p>
        <div class="review-actions">
          <button type="button" class="text-button" onClick={() => sendIntent('conversation.dismissReview', {})}>
            {t('Not Now')}
          </button>
          <button
            type="button"
            class="text-button strong"
            onClick={() => sendIntent('conversation.followReview', {})}
          >
            {t('Write a Review')}
          </button>
        </div>
      </Card>
    </div>
  );
}

// The conversation screen as shown: it appears when it is mounted (and when
// the connection comes back) and disappears when it is left. A change of
// "mode" or "backgroundPhoto" builds the content below anew without leaving
// the screen: the server runs the appearance for that change itself, once.
function Conversation({ view, onSettings }: { view: ConversationView; onSettings: () => void }) {
  useEffect(() => {
    markOnce('velmora:conversation-shown');
    sendIntent('conversation.appeared', {});
    const stopAppearing = onOpen(() => sendIntent('conversation.appeared', {}));
    return () => {
      stopAppearing();
      sendIntent('conversation.disappeared', {});
    };
  }, []);
  const awake = view.keepAwake ?? true;
  useEffect(() => (awake ? keepAwake() : undefined), [awake]);
  return (
    <ConversationContent
      key={`${view.mode}-${view.backgroundPhoto ? 'on' : 'off'}`}
      view={view}
      onSettings={onSettings}
    />
  );
}

// One instance per "mode" and header choice: its local state (an open
// edit, the typewriter) is dropped on a rebuild.
function ConversationContent({ view, onSettings }: { view: ConversationView; onSettings: () => void }) {
  return (
    <div class={`screen presentation-${view.presentation}`} data-testid="conversation">
      <NavBar
        title={view.agentName}
        trailing={
          <button type="button" class="icon-button" aria-label={t('Settings')} onClick={onSettings}>
            <SystemSymbol name="atom" size={24} strokeWidth={1.7} />
          </button>
        }
      />
      {view.presentation === 'voice' ? <VoicePresentation view={view} /> : <TextPresentation view={view} />}
    </div>
  );
}

function Notice() {
  const notice = store.notice.value;
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => store.clearNotice(notice.serial), 3500);
    return () => clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <div class="notice" role="status">
      {notice.text}
    </div>
  );
}

// Stays while the server says the conversation could not be saved; the next
// save that works stores every message the failed one held.
function SaveBanner({ error }: { error: string }) {
  if (store.connection.value !== 'open') return null;
  return (
    <div class="save-banner" role="alert" data-testid="save-error" title={error}>
      {t('Not saved yet: your latest messages are kept here and saved with the next one.')}
    </div>
  );
}

function ConnectionBanner() {
  if (store.connection.value === 'open' || !store.everConnected.value) return null;
  return (
    <div class="connection-banner" role="status" data-testid="reconnecting">
      {t('Reconnecting…')}
    </div>
  );
}

// A connection the server refuses may mean this session was locked (the
// server restarted with the lock on): the lock state says.
function useLock(initial: LockState): [LockState, () => void] {
  const [lock, setLock] = useState(initial);
  const connection = store.connection.value;
  useEffect(() => {
    if (connection !== 'closed' || lock.locked) return;
    void fetchLockState().then((now) => {
      if (now.locked) setLock(now);
    });
  }, [connection]); // eslint-disable-line react-hooks/exhaustive-deps
  const unlocked = () => {
    setLock({ ...lock, locked: false });
    startConnection();
  };
  return [lock, unlocked];
}

export function App({ initialLock }: { initialLock: LockState }) {
  const root = store.root.value;
  const view = store.conversation.value;
  const onboarding = store.onboarding.value;
  const settings = store.settings.value;
  const why = store.memories.value?.why;
  const [lock, unlocked] = useLock(initialLock);
  const [route, go, back] = useRoute();
  // The settings open once their code is there (at once when the page has
  // settled): the conversation stays until then, not the splash.
  const openSettings = (page: SettingsPage) =>
    void SettingsScreens.preload().then(() => go({ screen: 'settings', page }));
  useEffect(() => {
    // Once per load: a connection that comes back is not the app opening.
    sendIntent('app.opened', {});
    installAppIcon();
    // The server answers a followed review card with the feedback screen.
    onCommand('openFeedback', () => openSettings('feedback'));
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const alternateIcon = settings?.advanced.hasChangedIcon ?? false;
  useEffect(() => void showAppIcon(alternateIcon ? 'alternate' : 'primary'), [alternateIcon]);

  let screen;
  if (lock.locked) {
    screen = <LockScreen lock={lock} onUnlocked={unlocked} />;
  } else if (root === 'onboarding' && onboarding) {
    screen = <Onboarding view={onboarding} />;
  } else if (root === 'conversation' && route.screen === 'settings' && settings) {
    screen = (
      <SettingsScreens settings={settings} characters={store.characters.value} page={route.page} go={go} back={back} />
    );
  } else if (root === 'conversation' && view) {
    screen = <Conversation view={view} onSettings={() => openSettings('hub')} />;
  } else {
    screen = <Splash />;
  }

  const conversationShown = !lock.locked && root === 'conversation' && route.screen === 'conversation';
  return (
    <div class="app">
      {screen}
      {conversationShown && view?.reviewCard && <ReviewCard />}
      {conversationShown && why && <WhySheet why={why} />}
      {!lock.locked && root === 'conversation' && view?.saveError && <SaveBanner error={view.saveError} />}
      {!lock.locked && <ConnectionBanner />}
      <Notice />
    </div>
  );
}
