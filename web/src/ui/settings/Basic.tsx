// "Basic Settings": language and chat mode, memory length, the background
// photo and sound, and the model settings. Each control writes at once.
import { sendScreenIntent } from '../../connection';
import { t } from '../../l10n';
import type { BasicView, Mode } from '../../protocol';
import { useEchoedValue } from '../echoedValue';
import { Block, Note, Picker, Section, SettingsScreen, Slider, Toggle } from './Form';
import { useOpened } from './routes';

const modes: readonly { label: string; value: Mode }[] = [
  { label: 'Voice', value: 'chat' },
  { label: 'Text', value: 'chathistory' },
];
const memoryLengths: readonly { label: string; value: BasicView['memoryLength'] }[] = [
  { label: 'Short', value: 1 },
  { label: 'Medium', value: 2 },
  { label: 'Long', value: 3 },
];

function localised<V>(options: readonly { label: string; value: V }[]) {
  return options.map((option) => ({ label: t(option.label), value: option.value }));
}

function VolumeBlock({ view }: { view: BasicView }) {
  const [volume, setVolume] = useEchoedValue(view.backgroundVolume, (value) =>
    sendScreenIntent('basic.setVolume', { value }),
  );
  return (
    <Block>
      <p class="form-line">
        {t('Volume: ')}
        {view.volumeText}
      </p>
      <Slider label={t('Volume')} value={volume} min={0} max={100} onInput={setVolume} />
    </Block>
  );
}

function TemperatureBlock({ view }: { view: BasicView }) {
  const [temperature, setTemperature] = useEchoedValue(view.modelTemperature, (value) =>
    sendScreenIntent('basic.setTemperature', { value }),
  );
  return (
    <Block>
      <p class="form-line">
        {t('Temperature: ')}
        {view.temperatureText}
      </p>
      <Slider label={t('Temperature')} value={temperature} min={0} max={2} onInput={setTemperature} />
      <Note>{t('Higher values make responses more creative but less predictable')}</Note>
    </Block>
  );
}

export function Basic({ view, onBack }: { view: BasicView; onBack: () => void }) {
  useOpened('basic');
  return (
    <SettingsScreen title={t('Basic Settings')} onBack={onBack} testId="basic-settings">
      <Section title={t('Language & Mode')}>
        <Picker
          label={t('Language')}
          value={view.language}
          options={localised(view.languages)}
          onChange={(language) => sendScreenIntent('basic.setLanguage', { language })}
        />
        <Picker
          label={t('Chat Mode')}
          value={view.mode}
          options={localised(modes)}
          onChange={(mode) => sendScreenIntent('basic.setMode', { mode })}
        />
        <Picker
          label={t('Memory Length')}
          value={view.memoryLength}
          options={localised(memoryLengths)}
          onChange={(memoryLength) => sendScreenIntent('basic.setMemoryLength', { memoryLength })}
        />
        <Note>{t('Longer memory slows response but deepens understanding.')}</Note>
      </Section>
      <Section title={t('Background')}>
        <Toggle
          label={t('Background Photo')}
          on={view.backgroundPhoto}
          onChange={(on) => sendScreenIntent('basic.setBackgroundPhoto', { on })}
        />
        <Toggle
          label={t('Enable Background Sound')}
          on={view.enableBackgroundSound}
          onChange={(on) => sendScreenIntent('basic.setBackgroundSound', { on })}
        />
        {view.soundControls && (
          <>
            <Picker
              label={t('Sound Type')}
              value={view.selectedBackgroundSound}
              options={localised(view.sounds)}
              onChange={(value) => sendScreenIntent('basic.setSoundType', { value })}
            />
            <VolumeBlock view={view} />
          </>
        )}
      </Section>
      <Section title={t('Model Settings')}>
        <TemperatureBlock view={view} />
        <Toggle
          label={t('Allow NSFW')}
          on={view.allowNSFW}
          onChange={(on) => sendScreenIntent('basic.setAllowNSFW', { on })}
        />
        {view.nsfwNote && <Note tone="yellow">{t('Allowing NSFW content impedes normal speech synthesis.')}</Note>}
      </Section>
    </SettingsScreen>
  );
}
