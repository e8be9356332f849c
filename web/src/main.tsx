// Starts the page: theme, fonts, the device facilities the server commands,
// the connection, and the app.
import '@fontsource/nunito/latin-200.css';
import '@fontsource/nunito/latin-300.css';
import '@fontsource/nunito/latin-400.css';
import '@fontsource/nunito/latin-400-italic.css';
import '@fontsource/nunito/latin-600.css';
import '@fontsource/nunito/latin-700.css';
import './style.css';
import { render } from 'preact';
import { connect } from './connection';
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
connect();
render(<App />, document.getElementById('app') as HTMLElement);
