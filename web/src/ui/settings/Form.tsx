// The grouped list the settings screens are made of: sections of rows,
// switches, pickers, sliders and notes. Controls are plain inputs with
// labels; each reports the user's change and shows the value it is given
// (the server's state), never a value of its own.
import type { ComponentChildren } from 'preact';
import { SystemSymbol, type SymbolName } from '../../icons';
import { NavBar } from '../NavBar';
import { t } from '../../l10n';

export function SettingsScreen(props: { title: string; onBack: () => void; testId: string; children: ComponentChildren }) {
  return (
    <div class="screen settings" data-testid={props.testId}>
      <NavBar title={props.title} onBack={props.onBack} />
      <div class="form">{props.children}</div>
    </div>
  );
}

export function Section({ title, children }: { title?: string; children: ComponentChildren }) {
  return (
    <section class="form-section">
      {title && <h2 class="form-section-title">{title}</h2>}
      <div class="form-group">{children}</div>
    </section>
  );
}

// A row whose leading symbol is tinted with the accent colour.
export function Label({ symbol, text }: { symbol?: SymbolName | undefined; text: string }) {
  return (
    <span class="form-label">
      {symbol && <SystemSymbol name={symbol} size={20} class="form-symbol" />}
      <span>{text}</span>
    </span>
  );
}

export function NavigationRow(props: { symbol: SymbolName; title: string; onSelect: () => void }) {
  return (
    <button type="button" class="form-row form-link" onClick={props.onSelect}>
      <Label symbol={props.symbol} text={props.title} />
      <SystemSymbol name="chevron.right" size={18} class="form-chevron" />
    </button>
  );
}

export function Toggle(props: {
  label: string;
  symbol?: SymbolName | undefined;
  on: boolean;
  onChange: (on: boolean) => void;
  testId?: string;
}) {
  return (
    <label class="form-row">
      <Label symbol={props.symbol} text={props.label} />
      <input
        type="checkbox"
        role="switch"
        class="switch"
        checked={props.on}
        data-testid={props.testId}
        onChange={(event) => {
          const input = event.currentTarget;
          const wanted = input.checked;
          input.checked = props.on; // the server's next state decides
          props.onChange(wanted);
        }}
      />
    </label>
  );
}

export function Picker<V extends string | number>(props: {
  label: string;
  value: V;
  options: readonly { label: string; value: V }[];
  onChange: (value: V) => void;
}) {
  return (
    <label class="form-row">
      <span class="form-label">{props.label}</span>
      <select
        class="form-select"
        value={String(props.value)}
        onChange={(event) => {
          const chosen = props.options.find((option) => String(option.value) === event.currentTarget.value);
          if (chosen) props.onChange(chosen.value);
        }}
      >
        {props.options.map((option) => (
          <option key={String(option.value)} value={String(option.value)}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// A continuous slider: `onInput` while dragging (the server stores each
// value, as a bound slider does).
export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  onInput: (value: number) => void;
  tone?: 'accent' | 'yellow';
}) {
  return (
    <input
      type="range"
      class={`slider slider-${props.tone ?? 'accent'}`}
      aria-label={props.label}
      min={props.min}
      max={props.max}
      step="any"
      value={props.value}
      onInput={(event) => props.onInput(Number(event.currentTarget.value))}
    />
  );
}

export function Note({ children, tone = 'gray' }: { children: ComponentChildren; tone?: 'gray' | 'yellow' | 'red' }) {
  return <p class={`form-note note-${tone}`}>{children}</p>;
}

export function Block({ children }: { children: ComponentChildren }) {
  return <div class="form-block">{children}</div>;
}

// A one-line field for an identifier or a key: no autocomplete, autocorrect
// or spell check; its label doubles as the placeholder.
export function PlainTextField(props: {
  label: string;
  value: string;
  onValue: (value: string) => void;
  masked?: boolean;
  accent?: boolean;
}) {
  return (
    <input
      class={props.accent ? 'form-input accent' : 'form-input'}
      type={props.masked ? 'password' : 'text'}
      autocomplete="off"
      autocorrect="off"
      spellcheck={false}
      aria-label={t(props.label)}
      placeholder={t(props.label)}
      value={props.value}
      onInput={(event) => props.onValue(event.currentTarget.value)}
    />
  );
}
