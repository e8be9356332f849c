// Screens whose code is fetched when first wanted (the lock screen, the
// onboarding, the settings), so a page that opens on the conversation
// compiles only what the conversation shows. Until a screen's code has
// arrived, the splash stands in for it: the empty screen the page shows
// before the server's first state, never the screen shown before it.
// `preload` fetches the code ahead of need; a fetch that fails is tried
// again every RETRY_MS while the screen is wanted. Main thread. (preact-iso's
// lazy keeps a failed fetch for good and holds the previous screen while it
// suspends, so it serves neither rule.)
import type { ComponentType, VNode } from 'preact';
import { useEffect, useState } from 'preact/hooks';

const RETRY_MS = 1000;

export interface LazyScreen<P> {
  (props: P): VNode;
  preload(): Promise<void>;
}

export function Splash() {
  return <div class="screen splash" aria-busy="true" />;
}

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (component) => {
        loaded = component;
      },
      () => {
        loading = null;
      },
    ));
  function Screen(props: P) {
    const [, arrived] = useState(false);
    useEffect(() => {
      let wanted = true;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const attempt = () =>
        void preload().then(() => {
          if (!wanted) return;
          if (loaded) arrived(true);
          else timer = setTimeout(attempt, RETRY_MS);
        });
      if (!loaded) attempt();
      return () => {
        wanted = false;
        clearTimeout(timer);
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : <Splash />;
  }
  return Object.assign(Screen, { preload });
}
