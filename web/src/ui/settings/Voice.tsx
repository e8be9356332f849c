// "Voice Settings": the natural voice switch, the voice picker (choosing
// another voice stores it and the server plays its sample on the preview
// channel, which falls silent when the screen is left),
// a pasted voice identifier, and the two voice parameters.
import { useEffect } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { showVoicePreviews } from '../../platform/audio';
import { SystemSymbol } from '../../icons';
import { t } from '../../l10n';
import type { VoiceView } from '../../protocol';
import { useEchoedValue } from '../echoedValue';
import { Alert } from '../Sheet';
import { Block, Note, PlainTextField, Section, SettingsScreen, Slider, Toggle } from './Form';
import { useOpened } from './routes';

function VoicePicker({ view }: { view: VoiceView }) {
  useEffect(() => {
    showVoicePreviews(true);
    return () => showVoicePreviews(false);
  }, []);
  return (
    <div class="voice-picker" role="radiogroup" aria-label={t('Select Voice')}>
      <p class="form-row form-label">{t('Select Voice')}</p>
      {view.voices.map((voice) => (
        <button
          key={voice.voiceID}
          type="button"
          role="radio"
          aria-checked={voice.selected}
          class={`form-row voice-row${voice.selected ? ' selected' : ''}`}
          data-voice={voice.voiceID}
          onClick={() => sendScreenIntent('voice.selectVoice', { voiceID: voice.voiceID })}
        >
          <span class="form-label">
            <SystemSymbol name="play.fill" size={14} class="form-symbol" />
            {voice.name}
          </span>
          {voice.selected && <SystemSymbol name="checkmark" size={20} class="form-symbol" />}
        </button>
      ))}
    </div>
  );
}

function CustomVoice({ view }: { view: VoiceView }) {
  const [voiceId, setVoiceId] = useEchoedValue(view.customeinputVoiceId, (text) =>
    sendScreenIntent('voice.customVoiceEdited', { text }),
  );
  if (view.showPasteVoiceIdTextField) {
    return (
      <Block>
        <div class="inline-field">
          <PlainTextField label="VoiceID" value={voiceId} onValue={setVoiceId} accent />
          <button type="button" class="text-button accent" onClick={() => sendScreenIntent('voice.submitCustomVoice')}>
            {t('Submit')}
          </button>
        </div>
        {view.guideAddress && (
          <a class="form-note" href={view.guideAddress} target="_blank" rel="noopener noreferrer">
            {t('Guide to Get More Voices')}
          </a>
        )}
      </Block>
    );
  }
  if (!view.customVoiceRow) return null;
  return (
    <div class="form-row">
      <span class="form-label light">
        {t('VoiceID: ')}
        {view.customeinputVoiceId}
      </span>
      <button type="button" class="icon-button accent" aria-label={t('Clear VoiceID')} onClick={() => sendScreenIntent('voice.clearCustomVoice')}>
        <SystemSymbol name="xmark" size={20} strokeWidth={1.5} />
      </button>
    </div>
  );
}

function Parameters({ view }: { view: VoiceView }) {
  const [stability, setStability] = useEchoedValue(view.voiceStability, (value) =>
    sendScreenIntent('voice.setStability', { value }),
  );
  const [similarity, setSimilarity] = useEchoedValue(view.voiceSimilarityBoost, (value) =>
    sendScreenIntent('voice.setSimilarityBoost', { value }),
  );
  return (
    <Block>
      <p class="form-line">
        {t('Stability: ')}
        {view.stabilityText}
      </p>
      <Slider label={t('Stability')} value={stability} min={0} max={1} onInput={setStability} />
      <Note>{t('The lower, the more realistic, but the less controllable.')}</Note>
      <p class="form-line">
        {t('Similarity Boost: ')}
        {view.similarityText}
      </p>
      <Slider label={t('Similarity Boost')} value={similarity} min={0} max={1} onInput={setSimilarity} />
      <Note>{t('The higher, the better sound quality, but more muffled.')}</Note>
    </Block>
  );
}

export function Voice({ view, onBack }: { view: VoiceView; onBack: () => void }) {
  useOpened('voice');
  return (
    <SettingsScreen title={t('Voice Settings')} onBack={onBack} testId="voice-settings">
      <Section title={t('Voice Quality')}>
        <Toggle
          label={t('Natural human voice')}
          on={view.useHighQualitySpeech}
          onChange={(on) => sendScreenIntent('voice.setHighQuality', { on })}
        />
      </Section>
      <Section title={t('Voice Selection')}>
        <VoicePicker view={view} />
        <button type="button" class="form-row text-button accent" onClick={() => sendScreenIntent('voice.toggleMoreVoices')}>
          {t('More Voices')}
        </button>
        <CustomVoice view={view} />
      </Section>
      <Section title={t('Voice Parameters')}>
        <button type="button" class="form-row text-button accent" onClick={() => sendScreenIntent('voice.toggleParameters')}>
          {t('Advanced settings')}
        </button>
        {view.showVoiceParameterSlider && <Parameters view={view} />}
      </Section>
      {view.alert && (
        <Alert
          title={t(view.alert.title)}
          message={t(view.alert.message)}
          onCancel={() => sendScreenIntent('voice.dismissAlert')}
          actions={[{ label: t('OK'), onSelect: () => sendScreenIntent('voice.dismissAlert') }]}
        />
      )}
    </SettingsScreen>
  );
}
