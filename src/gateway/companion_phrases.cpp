/*
 * Holds the offline companion's fixed wording and hands out read-only views of it, chosen by tone,
 * situation or kind of action. The tables are compile-time arrays of string literals and the
 * accessors return spans over them, so no text is copied and a returned view stays valid for the
 * whole run. Nothing here picks a phrase or fills a placeholder: pickPhrase drops the templates
 * whose slots are empty, chooses among the rest by hash and fills the winner. That choice depends
 * on the number and order of the fitting entries, so adding, removing or moving a line changes
 * what an existing hash yields.
 */
#include "gateway/companion_phrases.h"

namespace velmora::gateway {

namespace {

// --- stage directions per tone
constexpr std::string_view kBrightOpen[] = {
    "(bounces on my toes)", "(lights up with a big grin)", "(claps my hands together)",
    "(spins around to face you)", "(leans in, eyes sparkling)", "(giggles and tucks my hair behind my ear)",
    "(waves both hands at you)", "(hops up onto the counter)", "(grins from ear to ear)",
    "(does a tiny happy dance)"};
// Gestures carry no placeholder, so fits accepts them whatever the slots hold and a pick from a
// gesture table cannot come back empty.
constexpr std::string_view kBrightClose[] = {
    "(winks)", "(nudges your arm playfully)", "(laughs)", "(gives you a thumbs-up)", "(tilts my head, grinning)",
    "(hums a little tune)", "(beams at you)", "(bumps my shoulder against yours)"};
// Doubles as the fallback of openingGestures for a tone outside the enumerators, so these should
// suit any character.
constexpr std::string_view kGentleOpen[] = {
    "(smiles softly)", "(sets down my cup and turns to you)", "(meets your eyes warmly)",
    "(brushes a strand of hair from my face)", "(pulls my chair a little closer)",
    "(rests my chin on my hand and listens)", "(nods slowly)", "(takes a quiet breath and smiles)",
    "(reaches over to squeeze your hand)", "(tilts my head thoughtfully)"};
// Also the fallback of closingGestures. "(squeezes your hand)" stands in the comfort table too,
// which does no harm because one call returns one table or the other.
constexpr std::string_view kGentleClose[] = {
    "(squeezes your hand)", "(smiles warmly)", "(waits for your answer)", "(pours you a cup of tea)",
    "(leans against your shoulder)", "(gives a gentle nod)", "(looks at you kindly)",
    "(tucks a blanket around your knees)"};
// Gestures speak of the character as "my" and of the user as "you". A new entry must keep that
// point of view, or it will clash with the first-person line spoken beside it.
constexpr std::string_view kBoldOpen[] = {
    "(raises an eyebrow)", "(smirks and leans against the wall)", "(crosses my arms)", "(flashes a crooked grin)",
    "(looks you up and down)", "(leans back in my chair)", "(snorts softly)", "(taps my fingers on the table)",
    "(steps a little closer)", "(tilts my chin up)"};
// "(winks)" is shared with the bright table. Within a single table a duplicate would matter:
// pickPhrase indexes the fitting entries, so a phrase listed twice gets two places in the draw.
constexpr std::string_view kBoldClose[] = {
    "(winks)", "(smirks)", "(holds your gaze)", "(shrugs)", "(laughs under my breath)", "(nudges you with an elbow)",
    "(raises my glass to you)", "(waits, one eyebrow raised)"};
// Ten openings stand against eight closings, and nothing pairs them by index, so any opening has
// to go with any closing of the same tone.
constexpr std::string_view kShyOpen[] = {
    "(glances up, then quickly away)", "(fidgets with my sleeve)", "(blushes a little)",
    "(peeks at you from behind my book)", "(tucks my hair behind my ear nervously)", "(gives a small, shy smile)",
    "(hugs my knees)", "(twists my fingers together)", "(clears my throat softly)", "(looks down at my shoes)"};
// No closing repeats the exact text of an opening of this tone, so a reply that uses one of each
// does not show the same gesture twice.
constexpr std::string_view kShyClose[] = {
    "(smiles shyly)", "(blushes)", "(hides my face in my hands for a second)", "(glances at you hopefully)",
    "(shuffles a little closer)", "(nods quickly)", "(peeks up at you)", "(fiddles with my hair)"};

// Replaces the four tone tables when the situation is sadness, so the wording must suit a bright
// or bold character as well as a gentle or shy one.
constexpr std::string_view kComfortOpen[] = {
    "(sits down beside you and takes your hand)", "(pulls you into a gentle hug)", "(brushes your hair back softly)",
    "(looks at you with worried eyes)", "(sets everything aside and turns to you)", "(moves closer, quiet now)"};
// Five entries against eight in each tone's closing table, so repeats come sooner while the user
// stays sad.
constexpr std::string_view kComfortClose[] = {"(holds you a little tighter)", "(rubs your back gently)",
                                              "(stays close)", "(squeezes your hand)", "(rests my head on your shoulder)"};

// --- what the user said
constexpr std::string_view kGreetingSpoken[] = {
    "Hey {user}! I was hoping you'd stop by.", "Oh, hi {user}! You just made my day a little brighter.",
    "{user}! There you are. I saved you a seat.", "Hello, hello! Perfect timing, {user}.",
    "Hi {user}. It's really good to see you.", "Well, look who it is. Hi, {user}.",
    "Hey you. I was just thinking about you, {user}.", "Hi there, {user}! Come in, come in.",
    "Hey {user}, you're a welcome sight.", "Oh! Hi, {user}. I didn't hear you come in.",
    "Good to see you, {user}. Sit with me for a bit?", "Hi {user}! I've got so much to tell you.",
    "Hello, hello! It's so good to see you.", "Hi there! I was hoping you'd stop by."};
// Follow-ups hold no placeholders, here and in the other follow-up tables, so one can be found
// even when no slot has a value.
constexpr std::string_view kGreetingFollow[] = {"How has your day been?", "What have you been up to?",
                                                "Tell me everything.", "Did anything fun happen today?",
                                                "How are you feeling?", "What's on your mind?"};
constexpr std::string_view kQuestionSpoken[] = {
    "Hmm, {topic}? That's a good question, {user}.", "Ooh, you're asking me about {topic}? Let me think.",
    "Honestly? I've wondered about {topic} myself.", "You always ask the best questions, {user}.",
    "About {topic}... I think it depends on who you ask.", "That's a tricky one. I'd say yes, mostly.",
    "If you want my honest answer, I'm still figuring that out.", "Why do you ask, {user}? Now I'm curious.",
    "I'd love to tell you, but first tell me what you think.",
    "Hmm, {topic}... my heart says one thing and my head says another.",
    "That's the kind of question I'd answer over a long walk.", "You caught me off guard with {topic}, {user}."};
// These are chosen apart from the spoken line, so each must make sense after an answer as well as
// after a line that dodges the question.
constexpr std::string_view kQuestionFollow[] = {"What do you think?", "Why do you want to know?",
                                                "Does that answer it?", "What made you think of it?",
                                                "Tell me your side first.", "Shall we figure it out together?"};
// Six of the twelve lines have no placeholder, so comfort is available without a name or a topic.
// In the {topic} line the subject is "All of this", which keeps "sounds" right for a plural topic
// such as "your exams".
constexpr std::string_view kSadnessSpoken[] = {
    "Oh, {user}... come here. You don't have to carry that alone.", "I'm so sorry you're going through that.",
    "That sounds really hard, {user}. I'm right here.", "Hey, it's okay to feel that way. I'm listening.",
    "I wish I could take some of that weight off your shoulders.",
    "You've been so strong, {user}. Let yourself rest a little.", "Thank you for telling me. That means a lot.",
    "Whatever happened, we'll get through it together.", "I hate seeing you like this, {user}.",
    "Let's breathe for a second, together. In... and out.", "You matter to me, {user}. Always.",
    "All of this about {topic} sounds exhausting. You deserve a break."};
// Offers and open questions that do not assume a cause, since the spoken line may have been picked
// without any topic.
constexpr std::string_view kSadnessFollow[] = {"Do you want to talk about it?", "What would help right now?",
                                               "Want a hug?", "Should I make you something warm to drink?",
                                               "Tell me what happened.", "Can I stay with you for a while?"};
// The {topic} line begins with its placeholder, and fill inserts the value as it is: "your exam"
// gives "your exam? That's fantastic!" in lower case until capitalized is applied. The last line
// uses {user} twice, and fill replaces both.
constexpr std::string_view kJoySpoken[] = {
    "Wait, really? That's amazing, {user}!", "I knew you could do it!", "Yay! This calls for a celebration.",
    "You're glowing, {user}. I love seeing you this happy.", "That's the best news I've heard all week!",
    "See? Good things happen to good people.", "I'm so proud of you, {user}.",
    "Okay, now I'm smiling too. That's wonderful.", "{topic}? That's fantastic!",
    "You deserve every bit of it, {user}.", "Ahh, I'm so happy for you!", "Happy {user} is my favourite {user}."};
// "What happened next?" also stands in the statement follow-ups; the tables are separate, so a
// change to one wording does not reach the other.
constexpr std::string_view kJoyFollow[] = {"How are you going to celebrate?", "Tell me every detail!",
                                           "What happened next?", "Can I celebrate with you?", "How does it feel?",
                                           "Who else knows?"};
// No line takes {topic}: what the user said is about the character here, so a noun lifted from it
// would seldom fit. Seven of the ten also do without {user}.
constexpr std::string_view kAffectionSpoken[] = {
    "You're going to make me blush, {user}.", "I feel the same way, you know.",
    "Say that again? I want to remember it.", "You're really sweet, {user}. Do you know that?",
    "My heart just did a little flip.", "Come here, you.", "I like spending time with you more than I can say.",
    "Stop it, you're making my face all warm.", "Being with you feels like coming home, {user}.",
    "I've been waiting for you to say something like that."};
// Mostly questions that ask for reassurance, so they have to read naturally after a shy line as
// well as a confident one; tone does not select spoken lines, only gestures.
constexpr std::string_view kAffectionFollow[] = {"Stay a little longer?", "Do you mean it?",
                                                 "What made you say that?", "Can we stay like this for a while?",
                                                 "You're not just teasing me, right?", "Tell me more?"};
// Five of the eight lines work without a name. Some suggest night and others do not, and no time
// of day is checked when one is picked.
constexpr std::string_view kFarewellSpoken[] = {
    "Leaving already, {user}? I'll miss you.", "Okay. Get some rest, alright?",
    "Goodnight, {user}. Dream of something nice.", "Take care out there. Come back soon.",
    "Bye for now! I'll be right here.", "Already? Fine, but you owe me a longer visit.",
    "Sleep well, {user}. I'll be thinking of you.", "See you soon, okay? Don't forget about me."};
// Half of these are statements rather than questions, so code that uses a follow-up must not count
// on it ending in a question mark.
constexpr std::string_view kFarewellFollow[] = {"Promise you'll come back?", "Text me when you get home?",
                                                "Same time tomorrow?", "Don't stay up too late.", "Sweet dreams.",
                                                "Take care of yourself."};
// Self-contained anecdotes that take nothing from the user's words, so there is no {topic} here.
// Only the stray cat line needs {user}; the other seven fit with empty slots.
constexpr std::string_view kStorySpoken[] = {
    "Okay, story time. I once tried to bake a cake and set off every alarm in the building.",
    "Let me tell you about the day I got lost on purpose, just to see where the road went.",
    "When I was little, I wanted to be a pirate. I still kind of do.",
    "There's this song I can't stop humming. It reminds me of you, actually.",
    "Last night I dreamt we were flying over the city. It felt so real.",
    "I once stayed up all night to finish a game, then fell asleep at breakfast.",
    "I found a stray cat on the way here. I named it after you, {user}, I hope you don't mind.",
    "Today a stranger asked me for directions, and somehow we both ended up lost."};
// Each has to work after any of the anecdotes, so none refers to a detail such as the cake or the
// cat.
constexpr std::string_view kStoryFollow[] = {"Your turn now.", "Do you have a story for me?", "Crazy, right?",
                                             "Want to hear more?", "What about you?", "Don't laugh!"};
constexpr std::string_view kStatementSpoken[] = {
    "{topic}, huh? Tell me more, {user}.", "I like hearing you talk about {topic}.",
    "Really? I didn't know that about you.", "Mm, I get what you mean.",
    "That's interesting, {user}. I want to hear the rest.", "Ha, that sounds just like you.",
    "Go on, I'm listening.", "You always make the ordinary sound interesting, {user}.",
    "Wait, {topic}? Now you have my full attention.", "I was hoping you'd bring up {topic}, actually.",
    "Hmm, I see. And how did that make you feel?", "That reminds me of something, but you first."};
// General prompts that keep the talk going without naming a subject, so they also fit when topicOf
// returned nothing.
constexpr std::string_view kStatementFollow[] = {"What happened next?", "How do you feel about it?", "And then?",
                                                 "Why do you think so?", "Tell me more.",
                                                 "What made you think of it?"};

// --- what the user did
constexpr std::string_view kEmbraceGestures[] = {"(melts into the hug)", "(wraps my arms around you too)",
                                                 "(rests my head against your chest)", "(hugs you back tightly)"};
// Gestures and spoken lines for an action come from separate accessors, so any gesture above may
// stand before any of these lines.
constexpr std::string_view kEmbraceSpoken[] = {"Mm, I needed that, {user}.", "You give the best hugs.",
                                               "Don't let go just yet.", "Warm... stay like this a little longer."};
// Written as reactions to something the user has just done, unlike the tone gestures, which the
// character makes unprompted.
constexpr std::string_view kKissGestures[] = {"(freezes, then turns bright red)", "(touches my lips, stunned)",
                                              "(closes my eyes and smiles)", "(stares at you, wide-eyed)"};
// Three of the four lines have no placeholder. With the name empty, pickPhrase chooses among those
// three.
constexpr std::string_view kKissSpoken[] = {"W-what was that for? Not that I'm complaining.",
                                            "Well. That's one way to say hello.",
                                            "Do that again and I might never let you leave.",
                                            "You can't just do that without warning, {user}!"};
// The gestures say "it" and do not name the gift, because the action text may yield no topic.
constexpr std::string_view kGiftGestures[] = {"(takes it with both hands)", "(gasps softly)",
                                              "(turns it over in my hands)", "(hugs it to my chest)"};
// Five lines against four in the other action tables; the lookup table holds spans, so the lengths
// may differ. For "gives you a book" topicOf turns "a" into "the", and the last line becomes "the
// book? You really know me, don't you?"
constexpr std::string_view kGiftSpoken[] = {"For me? {user}, you shouldn't have!", "Aww, you remembered!",
                                            "This is perfect. Thank you, {user}.", "I'm keeping this forever.",
                                            "{topic}? You really know me, don't you?"};
// The wording covers a smile or another small gesture as well as a wave, so a new entry should not
// insist on a raised hand.
constexpr std::string_view kWaveGestures[] = {"(waves back at you)", "(smiles right back at you)",
                                              "(returns the gesture with a little bow)", "(wiggles my fingers at you)"};
// One line needs {user}. The others stand alone, so a greeting gesture gets an answer even from a
// user without a name.
constexpr std::string_view kWaveSpoken[] = {"Hi to you too, {user}!", "There's that smile I like.",
                                            "Well, hello there.", "Look at you, all charming today."};
// Physical replies, which assume that the teasing was a touch such as a poke or a tickle.
constexpr std::string_view kTeaseGestures[] = {"(squeaks and swats your hand away)", "(laughs and pokes you back)",
                                               "(pretends to glare at you)", "(puffs out my cheeks)"};
// "{user}" sits between commas in the third line, so an empty name would leave a stray pair of
// commas; fits prevents that by leaving the line out.
constexpr std::string_view kTeaseSpoken[] = {"Hey! Two can play that game.", "Oh, you're asking for trouble now.",
                                             "Stop it, {user}, I'm ticklish!", "You're lucky you're cute."};
// The character reacts to the user going away but does not leave the scene itself, so the spoken
// lines can still be heard.
constexpr std::string_view kLeaveGestures[] = {"(reaches out to catch your sleeve)", "(calls after you)",
                                               "(watches you go, frowning)", "(hurries after you)"};
// These plead or question rather than say goodbye; the farewell table covers a goodbye in words.
constexpr std::string_view kLeaveSpoken[] = {"Wait, {user}! Where are you going?", "Don't go yet... please?",
                                             "Hey, was it something I said?", "At least say goodbye properly!"};
// The gestures have the character join the user or make room, which lets the spoken lines say
// "here with me" and "the two of us".
constexpr std::string_view kRestGestures[] = {"(sits down beside you)", "(scoots over to make room)",
                                              "(drapes a blanket over you)", "(settles in next to you)"};
// No line has a placeholder, so all four are in the draw whatever the slots hold.
constexpr std::string_view kRestSpoken[] = {"Tired? You can rest here with me.", "Comfy? Good. Stay awhile.",
                                            "This is nice. Just the two of us.", "Close your eyes. I'll keep watch."};
// For the kind that names no particular action, so nothing here may presume what the user did.
constexpr std::string_view kOtherGestures[] = {"(blinks in surprise)", "(watches you curiously)", "(tilts my head)",
                                               "(stops what I'm doing and stares)"};
// Two of the four lines need {user}; the other two remain when the name is empty.
constexpr std::string_view kOtherSpoken[] = {"Oh? What's this all about, {user}?", "Well, that was unexpected!",
                                             "I'm not sure what you're up to, but I like it.",
                                             "You're full of surprises today, {user}."};
// Shared by all kinds of action through actionLines, so an entry must suit a hug and a departure
// alike, and must not mention a particular act.
constexpr std::string_view kActionFollow[] = {"What was that for?", "Do that again?", "You're something else.",
                                              "Now what?", "Should I be worried?", "I like this side of you."};

// --- openings
constexpr std::string_view kFirstMeetingSpoken[] = {
    "Hi! I'm {agent}. People say I'm {trait}, but you can be the judge of that, {user}.",
    "Oh! You must be {user}. I'm {agent}. I have a feeling we're going to get along.",
    "Hello, {user}. I'm {agent}. I was told someone new was coming today.",
    "Hey there! {agent}, at your service. And you are {user}, right?",
    "Nice to meet you, {user}! I'm {agent}, {role}.",
    "So you're {user}! I'm {agent}. I've heard absolutely nothing about you, so tell me everything.",
    "Hi, I'm {agent}. I don't usually talk to strangers, but you seem nice, {user}.",
    "Welcome, {user}! I'm {agent}. Want to hear a secret? I'm a little nervous.",
    "{user}, right? I'm {agent}. Something tells me today is going to be interesting.",
    "Hello! I'm {agent}, {role}. I'd much rather talk to you than work, {user}."};
// Questions for someone the character knows nothing about. They must not refer to earlier talk,
// which belongs in the returning table.
constexpr std::string_view kFirstMeetingFollow[] = {"What brings you here?", "Tell me something about yourself?",
                                                    "What do you like to do for fun?", "Are you new around here?",
                                                    "How's your day going so far?", "Want to hang out for a bit?"};
// Three of the twelve lines recall {topic}, so nine remain without one. If the name is empty too,
// two are left: "Oh, hi again!" and "Hey you." Keep at least one line free of placeholders, or
// such a pick would return an empty string.
constexpr std::string_view kReturningSpoken[] = {
    "{user}! You're back. I missed you.", "There you are, {user}. It felt quiet without you.",
    "Welcome back, {user}! I kept thinking about {topic}.", "Oh, hi again! I was hoping you'd come back today.",
    "Hey, {user}. I've been wondering how things went with {topic}.", "Look who's back! Did you miss me, {user}?",
    "{user}! Perfect timing, I was just about to make tea.", "Hi again. I saved the best seat for you, {user}.",
    "You came back! I was starting to worry, {user}.", "Welcome back. Still thinking about {topic}?",
    "Hey you. The day just got better.", "Again so soon? Not that I'm complaining, {user}."};
// These take for granted that the two have met before, which is why they are kept apart from the
// first-meeting questions.
constexpr std::string_view kReturningFollow[] = {"How have you been?", "What did I miss?", "Tell me about your day.",
                                                 "Anything new?", "Did you sleep well?", "What shall we do today?"};

// --- drama
constexpr std::string_view kDramaThoughts[] = {
    "{agent} keeps thinking about {user} and wonders what they are doing right now.",
    "{agent} can't stop thinking about {topic}.", "{agent} misses {user} and feels a little restless.",
    "{agent} wonders whether {user} still remembers {topic}.",
    "{agent} wants to surprise {user} with something special.",
    "{agent} feels that something exciting is about to happen."};
// Each plan needs {agent}, and four of the six also need {user}. The wording uses "their" for the
// character, so it fits without knowing a gender; a new plan should do the same.
constexpr std::string_view kDramaPlans[] = {
    "{agent} decides to write {user} a letter and leave it where they will find it.",
    "{agent} plans to visit the old bookshop to find a gift for {user}.",
    "{agent} will practise a new song to sing for {user}.",
    "{agent} decides to take a long walk to clear their head.",
    "{agent} plans to cook {user}'s favourite meal tonight.",
    "{agent} will tidy the room and hide a small surprise inside it."};
// Adjacent string literals without a comma between them form one entry, as in the first two
// episodes. A comma added at such a break would compile and turn one episode into two fragments,
// each of which could be picked alone.
constexpr std::string_view kDramaEpisodes[] = {
    "While {user} was away, {agent} found an old photograph of the two of them tucked inside a book and smiled "
    "for a long time.",
    "A sudden storm knocked out the lights, and {agent} spent the evening by candlelight, writing a letter "
    "addressed to {user}.",
    "A stranger who knew {user}'s name stopped {agent} in the street and left a small box wrapped in blue paper.",
    "{agent} finally finished the song, but halfway through singing it a neighbour knocked, asking who it was for.",
    "A lost kitten followed {agent} home, and now it refuses to sleep anywhere but on {user}'s favourite chair.",
    "{agent} won two tickets in a raffle and keeps staring at them, wondering if {user} would say yes.",
    "{agent} got the day off unexpectedly and spent it planning a little adventure for {user}.",
    "On the way home, {agent} saw a shooting star and made a wish that had everything to do with {user}.",
    "{agent} found a note on the door: 'Meet me where it all began.' The handwriting looked strangely familiar.",
    "{agent} tried a new recipe, burned it spectacularly, and laughed until the smoke alarm gave up."};
// Every template here needs both {theme} and {agent}. With an empty theme none fits and pickPhrase
// returns an empty string, so this table is only useful once a theme is known.
constexpr std::string_view kThemedEpisodes[] = {
    "Drawn further into {theme}, {agent} discovered a clue that seemed to point straight back to {user}.",
    "The story of {theme} took an unexpected turn: {agent} met someone who claimed to know how it all ends.",
    "While {user} was away, {agent} followed the thread of {theme} and found a locked door with {user}'s name "
    "carved on it.",
    "{agent} woke before dawn, certain that {theme} was about to change everything, and started packing a bag.",
    "A letter arrived about {theme}. {agent} read it twice, then hid it, unsure whether to tell {user}.",
    "{agent} spent the night chasing {theme} through the city and came home with more questions than answers."};

}  // namespace

// Sadness is tested before the tone, so the comfort table wins for all four tones. The switch has
// no default, which lets a compiler warn when a new Tone is left out.
Phrases openingGestures(Tone tone, Situation situation) {
  if (situation == Situation::sadness) return kComfortOpen;
  switch (tone) {
    case Tone::bright: return kBrightOpen;
    case Tone::gentle: return kGentleOpen;
    case Tone::bold: return kBoldOpen;
    case Tone::shy: return kShyOpen;
  }
  // Reached only by a value outside the enumerators; without it the function would run off its
  // end, which is undefined behaviour.
  return kGentleOpen;
}

// Follows the same order of tests as openingGestures. The two must agree on sadness, or a reply
// could open with a hug and close with a smirk.
Phrases closingGestures(Tone tone, Situation situation) {
  if (situation == Situation::sadness) return kComfortClose;
  switch (tone) {
    case Tone::bright: return kBrightClose;
    case Tone::gentle: return kGentleClose;
    case Tone::bold: return kBoldClose;
    case Tone::shy: return kShyClose;
  }
  return kGentleClose;
}

// The enumerator's value is the row number: Situation::joy is 3 and selects the fourth row. A new
// or moved Situation needs its row in the same place, since the compiler does not check the order.
Lines situationLines(Situation situation) {
  // In the order of Situation.
  static constexpr Lines kLines[] = {
      {kGreetingSpoken, kGreetingFollow},   {kQuestionSpoken, kQuestionFollow},   {kSadnessSpoken, kSadnessFollow},
      {kJoySpoken, kJoyFollow},             {kAffectionSpoken, kAffectionFollow}, {kFarewellSpoken, kFarewellFollow},
      {kStorySpoken, kStoryFollow},         {kStatementSpoken, kStatementFollow},
  };
  // No range check is made, so a Situation without a row would read past the array. The returned
  // struct is a copy, but its spans still point at the static tables.
  return kLines[static_cast<std::size_t>(situation)];
}

// In the order of ActionKind.
constexpr Phrases kActionGestures[] = {kEmbraceGestures, kKissGestures,  kGiftGestures, kWaveGestures,
                                       kTeaseGestures,   kLeaveGestures, kRestGestures, kOtherGestures};
// Parallel to kActionGestures: both are indexed by the same ActionKind, so a new kind needs an
// entry in each at the same position. ActionKind::gift is 2 and selects the third entry of both.
constexpr Phrases kActionSpoken[] = {kEmbraceSpoken, kKissSpoken,  kGiftSpoken, kWaveSpoken,
                                     kTeaseSpoken,   kLeaveSpoken, kRestSpoken, kOtherSpoken};

// The cast is needed because a scoped enum does not convert to an index by itself. The kind must
// be one of the enumerators.
Phrases actionGestures(ActionKind kind) { return kActionGestures[static_cast<std::size_t>(kind)]; }

// Only the spoken part depends on the kind; the follow-ups are the same table for each.
Lines actionLines(ActionKind kind) { return {kActionSpoken[static_cast<std::size_t>(kind)], kActionFollow}; }

// All ten spoken templates name both {agent} and {user}, so both slots must have a value or no
// line fits. {trait} and {role} are optional: without them three drop out and seven remain.
Lines firstMeetingLines() { return {kFirstMeetingSpoken, kFirstMeetingFollow}; }
// Works without a topic or a name, since some of its spoken lines have no placeholder.
Lines returningLines() { return {kReturningSpoken, kReturningFollow}; }

// Each thought needs {agent}. Two also need {topic}, so four of the six remain when no topic is
// known.
Phrases dramaThoughts() { return kDramaThoughts; }
// Plans and thoughts are separate draws, so a plan must not depend on the thought that came before
// it.
Phrases dramaPlans() { return kDramaPlans; }
// Both branches are converted to Phrases before the choice. The arrays have different lengths, six
// and ten, and would otherwise decay to a plain pointer that no longer knows how many entries
// there are.
Phrases dramaEpisodes(bool themed) { return themed ? Phrases(kThemedEpisodes) : Phrases(kDramaEpisodes); }

}  // namespace velmora::gateway
