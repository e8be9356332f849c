// The settings screens, one at a time by the route's page: the hub and the
// screens it leads to, each back to the hub, the hub back to the
// conversation (a Back walks the history, see routes.ts). A screen the hub
// offers no row for (voice settings while the language has no high-quality
// voice) is not shown: its route gives way to the hub's. Loaded on demand
// (see lazyScreen.tsx).
import { useLayoutEffect } from 'preact/hooks';
import type { CharactersView, SettingsView } from '../../protocol';
import { memories } from '../../store';
import { Advanced } from './Advanced';
import { Basic } from './Basic';
import { Character } from './Character';
import { Characters } from './Characters';
import { Feedback } from './Feedback';
import { Hub } from './Hub';
import { Memories } from './Memories';
import { hashOf, type Navigate, type SettingsPage } from './routes';
import { Voice } from './Voice';

export function SettingsScreens(props: {
  settings: SettingsView;
  characters: CharactersView | null;
  page: SettingsPage;
  go: Navigate;
  back: Navigate;
}) {
  const { settings, go, back } = props;
  const offered = props.page !== 'voice' || settings.hub.voiceSettingsRow;
  useLayoutEffect(() => {
    // In place of the refused entry, so Back does not lead to it again; the
    // hash change brings the route along.
    if (!offered) location.replace(hashOf({ screen: 'settings', page: 'hub' }));
  }, [offered]);
  const page = offered ? props.page : 'hub';
  const toHub = () => back({ screen: 'settings', page: 'hub' });
  switch (page) {
    case 'basic':
      return <Basic view={settings.basic} onBack={toHub} />;
    case 'character':
      return (
        <Character
          view={settings.character}
          onBack={toHub}
          onMemories={() => go({ screen: 'settings', page: 'memories' })}
        />
      );
    case 'characters':
      return props.characters && <Characters view={props.characters} onBack={toHub} />;
    case 'memories':
      return memories.value && (
        <Memories view={memories.value} onBack={() => back({ screen: 'settings', page: 'character' })} />
      );
    case 'voice':
      return <Voice view={settings.voice} onBack={toHub} />;
    case 'advanced':
      return <Advanced view={settings.advanced} onBack={toHub} />;
    case 'feedback':
      return <Feedback view={settings.feedback} onBack={toHub} />;
    case 'hub':
      return (
        <Hub
          view={settings.hub}
          go={(next) => go({ screen: 'settings', page: next })}
          onBack={() => back({ screen: 'conversation' })}
        />
      );
  }
}
