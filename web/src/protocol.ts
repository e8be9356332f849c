// The messages of the page↔server contract (docs/WEB_PROTOCOL.md). The
// server owns every rule; these types only name what it sends and what the
// page may ask for.

export type Mode = 'chat' | 'chathistory' | 'transcribe' | 'translate';
export type Root = 'lock' | 'onboarding' | 'conversation';

// Why the newest turn ended without a reply.
export type TurnFailureReason = 'noAnswer' | 'ownKeyMissing' | 'ownKeyRefused';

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
  // Why the record button is disabled: no recogniser for the conversation
  // language, or the microphone refused; "none" while it is enabled or the
  // answer has not come.
  recordButtonNote: 'none' | 'noSpeechRecognition' | 'microphoneOff';
  speakerIcons: boolean;
  inputText: string;
  isHapticsOn: boolean;
  keepAwake?: boolean; // the screen asks the device to stay awake
  reviewCard: boolean;
  saveError?: string | null; // why the latest save of the conversation failed; null once one succeeds
  failedTurn?: { reason: TurnFailureReason } | null; // the newest turn brought no reply; null otherwise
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

// The onboarding screens while `root` is "onboarding". Texts are English
// keys of the localisation table.
export interface OnboardingCard {
  name: string;
  traits: string;
  setting: string;
}

export interface OnboardingView {
  stage: 'chooseCharacter' | 'userInformation';
  cards: OnboardingCard[];
  currentIndex: number;
  characterName: string;
  isFemale: boolean;
  traits: string;
  settings: string;
  language: string;
  userName: string;
  checkmark: boolean;
  nameReminder: boolean;
  shouldShowAvatar: boolean;
  userSetting: string;
  roleSettingHint: boolean;
  showAlert: boolean;
  alertMessage: string;
  completeLabel: string;
  completeEnabled: boolean;
}

export interface HubView {
  voiceSettingsRow: boolean;
  version: string;
  privacyPolicy: string | null;
  termsOfUse: string | null;
}

export interface BasicView {
  language: string;
  languages: string[];
  mode: Mode;
  modeLabel: string;
  memoryLength: number;
  memoryLengthLabel: string;
  backgroundPhoto: boolean;
  enableBackgroundSound: boolean;
  soundControls: boolean;
  selectedBackgroundSound: string;
  sounds: { label: string; value: string }[];
  backgroundVolume: number;
  volumeText: string;
  modelTemperature: number;
  temperatureText: string;
  allowNSFW: boolean;
  nsfwNote: boolean;
}

export interface Milestone {
  date: string;
  story: string;
  divider: boolean;
}

export interface CharacterView {
  agentName: string;
  isFemale: boolean;
  genderLabel: string;
  genderSymbol: string;
  changedAgentName: string;
  nameChanged: boolean;
  nameRefusal: string | null; // why the typed name cannot be applied

  traits: string;
  isEditingTraits: boolean;
  tempTraits: string;
  agentSetting: string;
  isEditingAgentSettings: boolean;
  tempSettings: string;
  agentSummary: string;
  userSummary: string;
  milestones: Milestone[];
  showAlert: boolean;
  alertMessage: string;
  showingResetAlert: boolean;
}

export interface VoiceView {
  useHighQualitySpeech: boolean;
  voices: { name: string; voiceID: string; selected: boolean }[];
  showPasteVoiceIdTextField: boolean;
  customeinputVoiceId: string;
  customVoiceRow: boolean;
  showVoiceParameterSlider: boolean;
  voiceStability: number;
  stabilityText: string;
  voiceSimilarityBoost: number;
  similarityText: string;
  guideAddress: string | null;
  alert: { title: string; message: string } | null;
}

export interface AdvancedView {
  hasChangedIcon: boolean;
  iconPreview: string;
  hapticsRow: boolean;
  isHapticsOn: boolean;
  hapticsLabel: string;
  hapticsSymbol: string;
  velmoraAlwaysSpeakFirst: boolean;
  shouldLockApp: boolean;
  useMyKey: boolean;
  keySymbol: string;
  keyRows: boolean;
  askingForKey: boolean;
  apikeyValid: boolean;
  maskedKey: string | null;
  keyStored: boolean;
  checkedKeyInvalid: boolean;
  showAPIKeyValidAlert: boolean;
  allowStory: boolean;
  storySymbol: string;
  storyProbability: number;
  probabilityText: string;
  storyTheme: string;
  isEditing: boolean;
  showMaxInputAlert: boolean;
  alertMessage: string;
}

export interface ContactRow {
  address: string;
  detail: string;
}

export interface FeedbackView {
  shareAddress: string | null;
  reviewAddress: string | null;
  twitter: ContactRow | null;
  discord: ContactRow | null;
  email: ContactRow | null;
  feedbackForm: ContactRow | null;
}

export interface SettingsView {
  hub: HubView;
  basic: BasicView;
  character: CharacterView;
  voice: VoiceView;
  advanced: AdvancedView;
  feedback: FeedbackView;
}

// "Characters": the presets and the user's own, the current one marked;
// `confirmSwitch` while a switch waits for its confirmation.
export interface CharacterRow {
  name: string;
  picture: string | null; // the picture's address; null when the name has none
  preset: boolean;
  current: boolean;
}

export interface CharactersView {
  rows: CharacterRow[];
  confirmSwitch: { name: string; question: string } | null;
}

export interface StateMessage {
  type: 'state';
  rev: number;
  root: Root;
  conversation?: ConversationView;
  onboarding?: OnboardingView;
  settings?: SettingsView;
  characters?: CharactersView;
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
    | 'openFeedback'
    | 'appIcon';
  channel?: Channel;
  id?: number;
  url?: string;
  volume?: number;
  loops?: number;
  icon?: 'alternate' | 'primary';
}

export interface HapticMessage {
  type: 'haptic';
  style: 'heavy' | 'soft' | 'light';
}

export interface ErrorMessage {
  type: 'error';
  id: number | null;
  message: string;
}

export interface AckMessage {
  type: 'ack';
  id: number;
}

export type ServerMessage = StateMessage | MessagesMessage | CommandMessage | HapticMessage | ErrorMessage | AckMessage;

// Every intent is named "<screen>.<intent>": the conversation screen's
// here, "app.opened" for the page and "messages.loadEarlier" for the list.
export interface IntentArgs {
  'app.opened': Record<string, never>;
  'conversation.appeared': Record<string, never>;
  'conversation.disappeared': Record<string, never>;
  'conversation.inputEdited': { text: string };
  'conversation.sendTypedMessage': { text?: string };
  'conversation.beginVoiceCapture': Record<string, never>;
  'conversation.endVoiceCapture': Record<string, never>;
  'conversation.recordPressed': Record<string, never>;
  'conversation.recordReleased': Record<string, never>;
  'conversation.discardVoiceCapture': Record<string, never>;
  'conversation.replayMessage': { id: string };
  'conversation.saveEdit': { id: string; text: string };
  'conversation.setMode': { mode: Mode };
  'conversation.microphoneAnswer': { granted: boolean };
  'conversation.audioFinished': { id: number; ok: boolean };
  'conversation.audioDecodeError': { id: number; message: string };
  'conversation.dismissReview': Record<string, never>;
  'conversation.followReview': Record<string, never>;
  'conversation.retryTurn': Record<string, never>;
  'messages.loadEarlier': { before: number };
}

export type IntentName = keyof IntentArgs;

// The onboarding and settings screens' intents, named the same way
// (docs/WEB_PROTOCOL.md lists each with its arguments).
export type ScreenName =
  | 'onboarding'
  | 'hub'
  | 'basic'
  | 'character'
  | 'characters'
  | 'voice'
  | 'advanced'
  | 'feedback';
export type ScreenIntentName = `${ScreenName}.${string}`;
export type ScreenIntentArgs = Record<string, string | number | boolean>;
