// The 33 conversation languages' stored values, in the order the pickers
// list them; each is shown through the localisation table. (The basic
// settings receive the same list from the server; onboarding's state does
// not carry it.)
export const LANGUAGES = [
  'English', 'Chinese', 'TraditionChinese', 'Spanish', 'French', 'Italian', 'German', 'Japanese', 'Korean',
  'Arabic', 'Portuguese', 'Hindi', 'Russian', 'Indonesian', 'Turkish', 'Thai', 'Malay', 'Dutch', 'Swedish',
  'Polish', 'Danish', 'Finnish', 'Vietnamese', 'Filipino', 'Ukrainian', 'Greek', 'Czech', 'Romanian',
  'Bulgarian', 'Slovak', 'Croatian', 'ClassicArabic', 'Tamil',
] as const;
