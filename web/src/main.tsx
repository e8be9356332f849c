// Starts the page: theme, fonts, the device facilities the server commands,
// the lock check, the connection (once this session may have it), and the
// app.
import '@fontsource/nunito/latin-200.css';
import '@fontsource/nunito/latin-300.css';
import '@fontsource/nunito/latin-400.css';
import '@fontsource/nunito/latin-400-italic.css';
import '@fontsource/nunito/latin-600.css';
import '@fontsource/nunito/latin-700.css';
import './style.css';
import { render } from 'preact';
import { startConnection } from './connection';
import { fetchLockState } from './lock';
import { registerServiceWorker } from './platform/offline';
import { installAudio } from './platform/audio';
import { installHaptics } from './platform/device';
import { installMicrophone } from './platform/microphone';
import { installTheme } from './theme';
import { App } from './ui/App';
import { trackVisualViewport } from './ui/viewport';

installTheme();
trackVisualViewport();
installAudio();
installMicrophone();
installHaptics();
registerServiceWorker();
void fetchLockState().then((lock) => {
  if (!lock.locked) startConnection();
  render(<App initialLock={lock} />, document.getElementById('app') as HTMLElement);
});
