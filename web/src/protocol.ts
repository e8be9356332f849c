// The messages of the page↔server contract (docs/WEB_PROTOCOL.md). The
// server owns every rule; these types only name what it sends and what the
// page may ask for.

export type Mode = 'chat' | 'chathistory' | 'transcribe' | 'translate';
export type Root = 'lock' | 'onboarding' | 'conversation';

export interface ConversationView {
  mode: Mode;
  presentation: 'voice' | 'text';
  agentName: string;
  agentPicture: string | null;
  backgroundPhoto: boolean;
  header: 'picture' | 'plain' | 'none';
  currentMood: string;
  statusText: string;
  statusTone: 'bright' | 'gray';
  latestResponse: string;
  latestResponseSerial: number;
  showTypingIndicator: boolean;
  isAPICallInProgress: boolean;
  isRecording: boolean;
  hasMicrophonePermission: boolean;
  invalidRecording: boolean;
  recordingProgress: number;
  recordButton: 'hidden' | 'recording' | 'idle';
  recordButtonEnabled: boolean;
  speakerIcons: boolean;
  inputText: string;
  isHapticsOn: boolean;
  keepAwake?: boolean; // the screen asks the device to stay awake
  reviewCard: boolean;
  messageCount: number;
  messagesRev: number;
}

export type SegmentKind = 'n' | 'p';
export type Segment = [SegmentKind, string];

export interface MessageItem {
  id: string;
  index: number;
  role: 'user' | 'assistant' | 'system';
  text: string; // the current text: the latest edit, else the content
  content?: string; // the text as first stored
  timestamp: string;
  audioFilename: string | null;
  segments?: Segment[];
  canEdit: boolean;
  canReplay: boolean;
}

export interface StateMessage {
  type: 'state';
  rev: number;
  root: Root;
  conversation?: ConversationView;
}

export interface MessagesMessage {
  type: 'messages';
  rev: number;
  reset?: boolean;
  total?: number;
  from?: number;
  items?: MessageItem[];
  upsert?: MessageItem[];
}

export type Channel = 'message' | 'ambience' | 'preview';

export interface CommandMessage {
  type: 'command';
  name:
    | 'load'
    | 'play'
    | 'stop'
    | 'volume'
    | 'loop'
    | 'release'
    | 'playStream'
    | 'requestMicrophone'
    | 'openFeedback';
  channel?: Channel;
  id?: number;
  url?: string;
  volume?: number;
  loops?: number;
}

export interface HapticMessage {
  type: 'haptic';
  style: 'heavy' | 'soft' | 'light';
}

export interface ErrorMessage {
  type: 'error';
  id?: number;
  message: string;
}

export interface AckMessage {
  type: 'ack';
  id: number;
}

export type ServerMessage = StateMessage | MessagesMessage | CommandMessage | HapticMessage | ErrorMessage | AckMessage;

export interface IntentArgs {
  screenAppeared: Record<string, never>;
  screenDisappeared: Record<string, never>;
  inputEdited: { text: string };
  sendTypedMessage: Record<string, never>;
  beginVoiceCapture: Record<string, never>;
  endVoiceCapture: Record<string, never>;
  toggleRecording: Record<string, never>;
  replayMessage: { id: string };
  saveEdit: { id: string; text: string };
  setMode: { mode: Mode };
  microphoneAnswer: { granted: boolean };
  audioFinished: { id: number; ok: boolean };
  audioDecodeError: { id: number; message: string };
  dismissReview: Record<string, never>;
  followReview: Record<string, never>;
  loadEarlier: { before: number };
}

export type IntentName = keyof IntentArgs;
