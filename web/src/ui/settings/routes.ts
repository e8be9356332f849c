// The settings screens' routes, kept in the URL hash ("#/settings",
// "#/settings/basic", …) so the browser's back button walks them, and the
// "<screen>.opened" intent each screen sends when it shows. The root screen
// is the server's (and the lock's) to choose, and links into the settings
// name the hash: a router over the path (preact-iso's) fits neither.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import type { ScreenName } from '../../protocol';

export type SettingsPage = 'hub' | 'basic' | 'character' | 'characters' | 'memories' | 'voice' | 'advanced' | 'feedback';
export type Route = { screen: 'conversation' } | { screen: 'settings'; page: SettingsPage };

const pages: readonly SettingsPage[] = ['hub', 'basic', 'character', 'characters', 'memories', 'voice', 'advanced', 'feedback'];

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

// Each entry the page pushes remembers the hash it was pushed from, so an
// in-app Back to that screen is the browser's own Back and the history
// stays a path the browser's Back and Forward can walk. An entry that was
// not pushed from the screen Back leads to (a link straight into a settings
// screen, the review card's jump to feedback) is replaced by that screen,
// keeping what the replaced entry came from.
interface Entry {
  from: string;
}

function pushedFrom(): string | undefined {
  const entry = history.state as Partial<Entry> | null;
  return typeof entry?.from === 'string' ? entry.from : undefined;
}

function urlOf(route: Route): string {
  return location.pathname + location.search + hashOf(route);
}

export type Navigate = (route: Route) => void;

// The route, a forward move (pushes an entry) and a move back to a parent.
export function useRoute(): [Route, Navigate, Navigate] {
  const [route, setRoute] = useState(routeFromHash);
  useEffect(() => {
    const changed = () => setRoute(routeFromHash());
    addEventListener('popstate', changed);
    addEventListener('hashchange', changed);
    return () => {
      removeEventListener('popstate', changed);
      removeEventListener('hashchange', changed);
    };
  }, []);
  const go = (next: Route) => {
    if (hashOf(next) !== location.hash) {
      const entry: Entry = { from: location.hash };
      history.pushState(entry, '', urlOf(next));
    }
    setRoute(next);
  };
  const back = (parent: Route) => {
    if (pushedFrom() === hashOf(parent)) {
      history.back();
      return;
    }
    const from = pushedFrom();
    history.replaceState(from === undefined ? null : { from }, '', urlOf(parent));
    setRoute(parent);
  };
  return [route, go, back];
}

// Sent in the task that mounts the screen: the server starts the screen's
// state afresh on "opened", so an edit made before it arrived would be
// undone there while the field still showed it.
export function useOpened(screen: Exclude<ScreenName, 'onboarding'>): void {
  useLayoutEffect(() => {
    sendScreenIntent(`${screen}.opened`);
  }, [screen]);
}
