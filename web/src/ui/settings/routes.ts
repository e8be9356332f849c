// The settings screens' routes, kept in the URL hash ("#/settings",
// "#/settings/basic", …) so the browser's back button walks them, and the
// "<screen>.opened" intent each screen sends when it shows.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import type { ScreenName } from '../../protocol';

export type SettingsPage = 'hub' | 'basic' | 'character' | 'voice' | 'advanced' | 'feedback';
export type Route = { screen: 'conversation' } | { screen: 'settings'; page: SettingsPage };

const pages: readonly SettingsPage[] = ['hub', 'basic', 'character', 'voice', 'advanced', 'feedback'];

function routeFromHash(): Route {
  const found = /^#\/settings(?:\/(\w+))?$/.exec(location.hash);
  if (!found) return { screen: 'conversation' };
  const page = (found[1] ?? 'hub') as SettingsPage;
  return { screen: 'settings', page: pages.includes(page) ? page : 'hub' };
}

export function hashOf(route: Route): string {
  if (route.screen === 'conversation') return '';
  return route.page === 'hub' ? '#/settings' : `#/settings/${route.page}`;
}

export function useRoute(): [Route, (route: Route) => void] {
  const [route, setRoute] = useState(routeFromHash);
  useEffect(() => {
    const changed = () => setRoute(routeFromHash());
    addEventListener('hashchange', changed);
    return () => removeEventListener('hashchange', changed);
  }, []);
  const go = (next: Route) => {
    const hash = hashOf(next);
    if (hash === '') history.pushState(null, '', location.pathname + location.search);
    else location.hash = hash;
    setRoute(next);
  };
  return [route, go];
}

// Sent in the task that mounts the screen: the server starts the screen's
// state afresh on "opened", so an edit made before it arrived would be
// undone there while the field still showed it.
export function useOpened(screen: Exclude<ScreenName, 'onboarding'>): void {
  useLayoutEffect(() => {
    sendScreenIntent(`${screen}.opened`);
  }, [screen]);
}
