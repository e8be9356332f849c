// The page's root: the server's root screen (the conversation, or a
// placeholder for screens the browser does not show yet), the settings
// route kept in the URL hash, and the notices that float over everything.
import { useEffect, useState } from 'preact/hooks';
import { onCommand, onOpen, sendIntent } from '../connection';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';
import { keepAwake } from '../platform/device';
import { markOnce } from '../platform/marks';
import type { ConversationView } from '../protocol';
import { clearNotice, useStore } from '../store';
import { Avatar } from './Avatar';
import { Card } from './Sheet';
import { TextPresentation } from './TextPresentation';
import { VoicePresentation } from './VoicePresentation';

type Route = 'conversation' | 'settings';

function routeFromHash(): Route {
  return location.hash === '#/settings' ? 'settings' : 'conversation';
}

function useRoute(): [Route, (route: Route) => void] {
  const [route, setRoute] = useState(routeFromHash);
  useEffect(() => {
    const changed = () => setRoute(routeFromHash());
    addEventListener('hashchange', changed);
    return () => removeEventListener('hashchange', changed);
  }, []);
  const go = (next: Route) => {
    location.hash = next === 'settings' ? '#/settings' : '';
  };
  return [route, go];
}

function NavBar({ title, onSettings, onBack }: { title: string; onSettings?: () => void; onBack?: () => void }) {
  return (
    <header class="nav-bar">
      <div class="nav-side">
        {onBack && (
          <button type="button" class="icon-button" aria-label={t('Back')} onClick={onBack}>
            <SystemSymbol name="chevron.left" size={26} />
          </button>
        )}
      </div>
      <h1 class="nav-title">{title}</h1>
      <div class="nav-side nav-trailing">
        {onSettings && (
          <button type="button" class="icon-button" aria-label={t('Settings')} onClick={onSettings}>
            <SystemSymbol name="atom" size={24} strokeWidth={1.7} />
          </button>
        )}
      </div>
    </header>
  );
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
          <button type="button" class="text-button" onClick={() => sendIntent('dismissReview', {})}>
            {t('Not Now')}
          </button>
          <button
            type="button"
            class="text-button strong"
            onClick={() => sendIntent('followReview', {})}
          >
            {t('Write a Review')}
          </button>
        </div>
      </Card>
    </div>
  );
}

// One presentation instance per "mode" and header choice: a change of
// either builds it anew, which the server sees as the screen appearing again.
function Conversation({ view, onSettings }: { view: ConversationView; onSettings: () => void }) {
  useEffect(() => {
    markOnce('velmora:conversation-shown');
    sendIntent('screenAppeared', {});
    const stopAppearing = onOpen(() => sendIntent('screenAppeared', {}));
    return () => {
      stopAppearing();
      sendIntent('screenDisappeared', {});
    };
  }, []);
  const awake = view.keepAwake ?? true;
  useEffect(() => (awake ? keepAwake() : undefined), [awake]);
  return (
    <div class={`screen presentation-${view.presentation}`} data-testid="conversation">
      <NavBar title={view.agentName} onSettings={onSettings} />
      {view.presentation === 'voice' ? <VoicePresentation view={view} /> : <TextPresentation view={view} />}
    </div>
  );
}

function SettingsPlaceholder({ view, onBack }: { view: ConversationView | null; onBack: () => void }) {
  const width = Math.min(430, document.documentElement.clientWidth);
  return (
    <div class="screen settings" data-testid="settings">
      <NavBar title={t('Settings')} onBack={onBack} />
      <div class="settings-body">
        {view && <Avatar name={view.agentName} size={Math.round(width * 0.5)} picture={view.agentPicture} />}
        <p class="settings-note">{t('More settings are on their way.')}</p>
      </div>
    </div>
  );
}

function Notice() {
  const notice = useStore((s) => s.notice);
  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => clearNotice(notice.serial), 3500);
    return () => clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  return (
    <div class="notice" role="status">
      {notice.text}
    </div>
  );
}

function ConnectionBanner() {
  const connection = useStore((s) => s.connection);
  const everConnected = useStore((s) => s.everConnected);
  if (connection === 'open' || !everConnected) return null;
  return (
    <div class="connection-banner" role="status" data-testid="reconnecting">
      {t('Reconnecting…')}
    </div>
  );
}

export function App() {
  const root = useStore((s) => s.root);
  const view = useStore((s) => s.conversation);
  const [route, go] = useRoute();
  // The server answers a followed review card with the feedback screen.
  useEffect(() => onCommand('openFeedback', () => go('settings')), []); // eslint-disable-line react-hooks/exhaustive-deps

  let screen;
  if (route === 'settings') {
    screen = <SettingsPlaceholder view={view} onBack={() => go('conversation')} />;
  } else if (root === 'conversation' && view) {
    screen = (
      <Conversation key={`${view.mode}-${view.backgroundPhoto ? 'on' : 'off'}`} view={view} onSettings={() => go('settings')} />
    );
  } else if (root === null) {
    screen = <div class="screen splash" aria-busy="true" />;
  } else {
    screen = (
      <div class="screen splash">
        <p class="settings-note">{t('This screen is not available in the browser yet.')}</p>
      </div>
    );
  }

  return (
    <div class="app">
      {screen}
      {route === 'conversation' && view?.reviewCard && <ReviewCard />}
      <ConnectionBanner />
      <Notice />
    </div>
  );
}
