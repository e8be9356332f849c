// The system symbols the screens name, mapped to this app's icon set
// (lucide). `filled` symbols ("….fill") draw the same outline filled with
// the current colour. Icon components are decorative: the button around them
// carries the accessible name.
import type { LucideIcon } from 'lucide-preact';
import {
  Activity,
  ArrowUp,
  Atom,
  BookOpen,
  Brain,
  Camera,
  Check,
  ChevronLeft,
  ChevronRight,
  AtSign,
  Book,
  Key,
  Mail,
  Mars,
  MessagesSquare,
  Play,
  Venus,
  Vibrate,
  VibrateOff,
  Circle,
  CirclePause,
  Copy,
  Search,
  Sparkles,
  Trash2,
  Hand,
  KeyRound,
  Keyboard,
  MessageSquare,
  Pencil,
  ScanFace,
  Settings,
  Share,
  SlidersHorizontal,
  Star,
  User,
  Users,
  AudioWaveform,
  Volume2,
  X,
} from 'lucide-preact';

interface Symbol {
  icon: LucideIcon;
  filled?: boolean;
}

export const symbols = {
  atom: { icon: Atom },
  keyboard: { icon: Keyboard },
  'waveform.path.ecg': { icon: Activity },
  'arrow.up': { icon: ArrowUp },
  'speaker.wave.2': { icon: Volume2 },
  'speaker.wave.2.fill': { icon: Volume2, filled: true },
  'doc.on.doc': { icon: Copy },
  pencil: { icon: Pencil },
  xmark: { icon: X },
  checkmark: { icon: Check },
  camera: { icon: Camera },
  'pause.circle.fill': { icon: CirclePause, filled: true },
  'circle.fill': { icon: Circle, filled: true },
  'chevron.left': { icon: ChevronLeft },
  'chevron.right': { icon: ChevronRight },
  // The settings screens.
  gear: { icon: Settings },
  'person.fill': { icon: User, filled: true },
  'person.2.fill': { icon: Users, filled: true },
  waveform: { icon: AudioWaveform },
  'slider.horizontal.3': { icon: SlidersHorizontal },
  message: { icon: MessageSquare },
  'water.waves': { icon: Vibrate },
  'water.waves.slash': { icon: VibrateOff },
  'hand.wave': { icon: Hand },
  faceid: { icon: ScanFace },
  'key.fill': { icon: KeyRound, filled: true },
  key: { icon: Key },
  'book.fill': { icon: BookOpen, filled: true },
  book: { icon: Book },
  'square.and.arrow.up': { icon: Share },
  'star.fill': { icon: Star, filled: true },
  eyebrow: { icon: Venus },
  mustache: { icon: Mars },
  'play.fill': { icon: Play, filled: true },
  // The feedback screen's contact rows (their pictures in the original).
  TwitterAvatar: { icon: AtSign },
  DiscordIcon: { icon: MessagesSquare },
  Gmail: { icon: Mail },
  brain: { icon: Brain },
  trash: { icon: Trash2 },
  magnifyingglass: { icon: Search },
  sparkles: { icon: Sparkles },
} satisfies Record<string, Symbol>;

export type SymbolName = keyof typeof symbols;

// A symbol name the server sent (labels that change with a value), when
// this table knows it.
export function knownSymbol(name: string): SymbolName | undefined {
  return Object.hasOwn(symbols, name) ? (name as SymbolName) : undefined;
}

interface Props {
  name: SymbolName;
  size?: number;
  color?: string;
  strokeWidth?: number;
  class?: string;
}

export function SystemSymbol({ name, size = 24, color = 'currentColor', strokeWidth = 2, class: cls }: Props) {
  const entry: Symbol = symbols[name];
  const Icon = entry.icon;
  return (
    <Icon
      size={size}
      color={color}
      strokeWidth={strokeWidth}
      fill={entry.filled ? color : 'none'}
      class={cls}
      aria-hidden="true"
    />
  );
}
