/*
 * Holds the character's wording as constant lists of templates and hands out the list that fits a
 * request. phrases() looks one up by its Pool key; the other functions choose by tone and
 * situation, by kind of action or by pastime stem. The text goes out with its braces unfilled, so
 * whoever picks a line has to replace marks such as {user} and {topic}, and has to pass over a
 * line whose value is missing. No function picks a single line or joins pieces; they depend on no
 * earlier call and change nothing.
 */
#include "companion/companion_phrases.h"

#include <utility>

namespace velmora::companion {

namespace {

// --- stage directions per tone
constexpr std::string_view kBrightOpen[] = {
    "(bounces on the spot)", "(lights up with a big grin)", "(claps both hands together)",
    "(spins around to face you)", "(leans in, eyes sparkling)", "(giggles and tucks back a loose strand of hair)",
    "(waves both hands at you)", "(hops up onto the counter)", "(grins from ear to ear)",
    "(does a tiny happy dance)", "(beams and scoots closer)", "(drums excited fingers on the table)"};
// Gestures leave open whose head, hand or hair is meant: "(tilts the head, grinning)" carries no
// his or her, so the same list suits any character. "You" and "your" in them mean the user. A new
// entry should keep both habits and the round brackets.
constexpr std::string_view kBrightClose[] = {
    "(winks)", "(nudges your arm playfully)", "(laughs)", "(gives you a thumbs-up)", "(tilts the head, grinning)",
    "(hums a little tune)", "(beams at you)", "(bumps your shoulder gently)", "(swings both feet happily)",
    "(flashes a bright smile)"};
constexpr std::string_view kGentleOpen[] = {
    "(smiles softly)", "(sets down a cup and turns to you)", "(meets your eyes warmly)",
    "(brushes a strand of hair aside)", "(pulls a chair a little closer)", "(listens with chin on hand)",
    "(nods slowly)", "(takes a quiet breath and smiles)", "(reaches over to squeeze your hand)",
    "(tilts the head thoughtfully)", "(folds both hands and listens)", "(sits down beside you)"};
// A closing supposes that something has just been said, as "(waits for your answer)" shows, so it
// would read oddly in front of the words. Openings and closings cannot be exchanged.
constexpr std::string_view kGentleClose[] = {
    "(squeezes your hand)", "(smiles warmly)", "(waits for your answer)", "(pours you a cup of tea)",
    "(leans against your shoulder)", "(gives a gentle nod)", "(looks at you kindly)",
    "(tucks a blanket around your knees)", "(hums softly)", "(watches you with a fond smile)"};
constexpr std::string_view kBoldOpen[] = {
    "(raises an eyebrow)", "(smirks and leans against the wall)", "(crosses both arms)", "(flashes a crooked grin)",
    "(looks you up and down)", "(leans back with both feet up)", "(snorts softly)", "(taps the table slowly)",
    "(steps a little closer)", "(tilts the chin up)", "(studies you for a long moment)", "(spins a coin across the table)"};
constexpr std::string_view kBoldClose[] = {
    "(winks)", "(smirks)", "(holds your gaze)", "(shrugs)", "(laughs under the breath)", "(nudges you with an elbow)",
    "(raises a glass to you)", "(waits, one eyebrow raised)", "(leans in a little too close)", "(grins slowly)"};
constexpr std::string_view kShyOpen[] = {
    "(glances up, then quickly away)", "(fidgets with a sleeve)", "(blushes a little)",
    "(peeks at you from behind a book)", "(tucks back a strand of hair nervously)", "(gives a small, shy smile)",
    "(hugs both knees)", "(twists both hands together)", "(clears the throat softly)", "(looks down at the floor)",
    "(shifts a little closer, then stops)", "(smooths a wrinkle from the sleeve)"};
constexpr std::string_view kShyClose[] = {
    "(smiles shyly)", "(blushes)", "(hides behind both hands for a second)", "(glances at you hopefully)",
    "(shuffles a little closer)", "(nods quickly)", "(peeks up at you)", "(fiddles with a loose thread)",
    "(lets out a tiny laugh)", "(looks away, smiling)"};
// Replaces the tone's own list when the situation is sadness, so a bold character does not smirk
// at bad news. As it serves all four tones, an entry here has to fit a shy character as well as a
// bright one.
constexpr std::string_view kComfortOpen[] = {
    "(sits down beside you and takes your hand)", "(pulls you into a gentle hug)", "(brushes your hair back softly)",
    "(looks at you with worried eyes)", "(sets everything aside and turns to you)", "(moves closer, quiet now)",
    "(kneels in front of you)", "(wraps a blanket around your shoulders)"};
constexpr std::string_view kComfortClose[] = {"(holds you a little tighter)", "(rubs your back gently)",
                                              "(stays close)", "(squeezes your hand)", "(rests against your shoulder)",
                                              "(keeps holding your hand)", "(wipes your cheek gently)",
                                              "(doesn't let go)"};

// --- sentence parts
// Lively starters for news, greetings and joy; calm ones for answers, worry
// and goodbyes.
constexpr std::string_view kLivelyStarters[] = {"", "", "", "Oh,", "Hey,", "Wait,", "Ooh,", "Wow,", "Okay,",
                                                "Honestly,", "You know,", "Seriously,", "Ha,", "Oh wow,"};
// Worded entries end in a comma, so the next piece has to read on in the same sentence: "Well,"
// before "some things just feel right, you know?". For the same reason the reply clauses begin in
// lower case unless their first word is "I" or a placeholder.
constexpr std::string_view kCalmStarters[] = {"", "", "", "Oh,", "Mm,", "Well,", "Hmm,", "Honestly,", "Ah,",
                                              "You know,"};
// One starter holds {user}, so the braces have to be filled in the starters as well as in the
// clauses, or after the pieces are joined.
constexpr std::string_view kComfortStarters[] = {"", "", "", "Oh,", "Hey,", "Oh, {user},", "Hey, hey,"};
constexpr std::string_view kSofteners[] = {"", "", "So,", "And", "Tell me,", "Okay, but", "Wait,", "Mm, and",
                                           "Now,", "Hey,", "Also,"};

// --- what the user said
constexpr std::string_view kStatementClauses[] = {
    "{topic} sounds like a whole story.", "I want to hear everything about {topic}.",
    "you always make {topic} sound interesting.", "I didn't expect {topic} today.",
    "now I can't stop picturing {topic}.", "{topic} is not what I thought you'd bring up, and I love it.",
    "that's the most interesting thing about {topic} I've heard all week.",
    "I have a feeling {topic} matters to you.", "I was hoping you'd tell me more about {topic}.",
    "{topic}, of all things!", "there's more to {topic} than you're letting on.", "that's so you, {user}.",
    "I could listen to you talk like this all day.", "you have my full attention.", "that actually made me smile.",
    "I love hearing what's going on with you.", "go on, I'm right here.", "I had no idea, {user}.",
    "that's a side of you I haven't seen yet.", "nobody tells it quite like you do.",
    "{topic} and you, that's a combination I didn't see coming.", "I'm filing {topic} away under things I like about you.",
    "okay, now I'm curious.", "you can't stop there, {user}.", "tell me everything, I'm all ears."};
// Two lines speak of "it" without a name: "what do you like most about it?" and "what would make
// it even better?". They need a statement or clause before them that makes clear what "it" is.
constexpr std::string_view kStatementQuestions[] = {
    "how do you feel about {topic} now?", "is {topic} a big deal for you?", "what made you think of {topic}?",
    "does anyone else know?", "what's the part you're not telling me?", "what do you want to do about {topic}?",
    "how long has that been on your mind?", "tell me more about {topic}?", "what do you like most about it?",
    "what got you into {topic}?", "is there a story behind {topic}?", "what would make it even better?",
    "who else knows about {topic}?", "why now, do you think?"};
// These look back on something finished, as in "how did it end?", and would sound wrong for a plan
// or a standing fact; tenseOf draws that line for a statement. Only the last entry needs a value,
// so the list still works when no topic was found.
constexpr std::string_view kPastQuestions[] = {
    "what happened next?", "what was the best part?", "what surprised you most?", "would you do it again?",
    "did it go the way you hoped?", "how did it end?", "who else was there?", "was it as good as it sounds?",
    "how did {topic} go?"};
constexpr std::string_view kPlanQuestions[] = {
    "when do you start?", "what's the first step?", "can I help?", "what made you decide?",
    "are you nervous about {topic}?", "how long have you wanted this?", "who else is in on the plan?",
    "what will you do first?"};
// Puts something of the character into a reply. Each line needs {place}, {interest}, {trait} or
// {role}, and none uses the user's words, so a persona that is empty in all four leaves nothing
// usable here. {role} brings its own article from roleOf: "being a caring nurse teaches you to
// listen".
constexpr std::string_view kFlavourClauses[] = {
    "it reminds me of a slow afternoon around {place}.", "it's been a long day around {place}, so this is just what I needed.",
    "I was {interest} before you came, but this is better.", "remind me to tell you about {interest} later.",
    "people say I'm {trait}, and right now I believe them.", "being {role} teaches you to listen, you know.",
    "that beats anything that happened around {place} today.", "I'd trade an evening of {interest} for this.",
    "the {trait} part of me wants to cheer.", "you'd fit right in around {place}.",
    "it's funny, I was just thinking about {interest}.", "nothing around {place} is half this interesting."};
constexpr std::string_view kGreetingClauses[] = {
    "you just made my day a little brighter.", "I was hoping you'd stop by, {user}.", "there you are!",
    "perfect timing, {user}.", "it's really good to see you.", "look who it is!", "I was just thinking about you.",
    "come in, come in.", "you're a welcome sight, {user}.", "I didn't hear you come in!",
    "I was just {interest}, but you're more fun.", "things around {place} were too quiet without you.",
    "I saved you a seat, {user}.", "I've got so much to tell you."};
constexpr std::string_view kGreetingQuestions[] = {"how has your day been?", "what have you been up to?",
                                                   "did anything fun happen today?", "how are you feeling?",
                                                   "what's on your mind?", "where have you been hiding?",
                                                   "what's the news?", "what shall we do?"};
// Three lines take {topic}, and there it has to be the trouble itself: "work doesn't get to decide
// who you are" comforts, while a friend's name would turn the line against that friend.
constexpr std::string_view kSadnessClauses[] = {
    "come here, you don't have to carry that alone.", "I'm so sorry you're going through that.",
    "that sounds really hard, {user}. I'm right here.", "it's okay to feel that way. I'm listening.",
    "I wish I could take some of that weight off your shoulders.",
    "you've been so strong, {user}. Let yourself rest a little.", "thank you for telling me. That means a lot.",
    "whatever happened, we'll get through it together.", "I hate seeing you like this, {user}.",
    "let's breathe for a second, together. In... and out.", "you matter to me, {user}. Always.",
    "all of this about {topic} sounds exhausting. You deserve a break.", "{topic} doesn't get to decide who you are.",
    "nobody should have to deal with {topic} alone."};
constexpr std::string_view kSadnessQuestions[] = {"do you want to talk about it?", "what would help right now?",
                                                  "want a hug?", "should I make you something warm to drink?",
                                                  "what happened?", "can I stay with you for a while?",
                                                  "when did it start feeling like this?",
                                                  "have you eaten anything today?"};
// "happy {user} is my favourite {user}." holds the same placeholder twice, so filling has to go on
// past the first hit. The two lines that open with {topic} treat it as the good news: "a new job?
// That's fantastic!"
constexpr std::string_view kJoyClauses[] = {
    "that's amazing, {user}!", "I knew you could do it!", "this calls for a celebration.",
    "you're glowing, {user}. I love seeing you this happy.", "that's the best news I've heard all week!",
    "good things happen to good people.", "I'm so proud of you, {user}.", "now I'm smiling too.",
    "{topic}? That's fantastic!", "you deserve every bit of it, {user}.", "I'm so happy for you!",
    "happy {user} is my favourite {user}.", "{topic}! I want the whole story."};
constexpr std::string_view kJoyQuestions[] = {"how are you going to celebrate?", "tell me every detail?",
                                              "what happened next?", "can I celebrate with you?",
                                              "how does it feel?", "who else knows?",
                                              "what's the first thing you'll do?", "did you see it coming?"};
// {place} carries its own article, because placeOf cuts after the preposition and keeps the rest:
// " at the old casino" gives "the old casino". A line therefore says "around {place}"; writing
// "around the {place}" would double the article.
constexpr std::string_view kAffectionClauses[] = {
    "you're going to make me blush, {user}.", "I feel the same way, you know.",
    "say that again? I want to remember it.", "you're really sweet, {user}.", "my heart just did a little flip.",
    "come here, you.", "I like spending time with you more than I can say.",
    "stop it, you're making my face all warm.", "being with you feels like coming home, {user}.",
    "I've been waiting for you to say something like that.", "nobody around {place} has ever made me feel like this."};
constexpr std::string_view kAffectionQuestions[] = {"stay a little longer?", "do you mean it?",
                                                    "what made you say that?", "can we stay like this for a while?",
                                                    "you're not just teasing me, right?", "tell me more?"};
constexpr std::string_view kFarewellClauses[] = {
    "leaving already, {user}? I'll miss you.", "get some rest, alright?", "goodnight, {user}. Dream of something nice.",
    "take care out there. Come back soon.", "bye for now! I'll be right here.",
    "already? Fine, but you owe me a longer visit.", "sleep well, {user}. I'll be thinking of you.",
    "see you soon, okay? Don't forget about me.", "I'll go back to {interest} until you're back."};
constexpr std::string_view kFarewellQuestions[] = {"promise you'll come back?", "text me when you get home?",
                                                   "same time tomorrow?", "you'll tell me how it goes?",
                                                   "you won't stay up too late, right?"};
constexpr std::string_view kStoryOpeners[] = {
    "okay, story time.", "here's one you haven't heard.", "let me tell you something.", "promise not to laugh?",
    "this really happened, I swear.", "you'll like this one."};
constexpr std::string_view kStoryEvents[] = {
    "Once, around {place}, a customer paid me entirely in buttons.",
    "Last week I got so lost in {interest} that I forgot to eat lunch.",
    "I once tried to bake a cake and set off every alarm in the building.",
    "When I was little, I wanted to be a pirate. I still kind of do.",
    "Last night I dreamt we were flying over the city. It felt so real.",
    "A stray cat followed me all the way from {place} and sat outside my window all night.",
    "Being {role} means I hear the strangest secrets, and yesterday's was the strangest yet.",
    "Today a stranger asked me for directions, and somehow we both ended up lost.",
    "I once spent a whole night {interest} and didn't notice the sun coming up.",
    "Someone around {place} left a note that just said: keep smiling. I still have it."};
// Not all of these are questions: "your turn now." and "don't laugh!" end without a question mark,
// so nothing should rely on finding one.
constexpr std::string_view kStoryQuestions[] = {"your turn now.", "do you have a story for me?", "crazy, right?",
                                                "want to hear more?", "what about you?", "don't laugh!"};
// These react to a request without naming it, so they fit whatever was asked, and none says that
// it has been done. For a pastime listed in kPastimeShows there is something more concrete:
// pastimeGestures and pastimeLines let the character start on it.
constexpr std::string_view kRequestClauses[] = {
    "you want me to do that? Only because it's you.", "okay, but only if you do it with me.",
    "I'm not very good at that, but I'll try.", "ha! Ask me again later and I might say yes.",
    "for you, I'll give it a shot.", "that's a bold request, {user}."};
constexpr std::string_view kPastimeClauses[] = {
    "{interest}? Now you're speaking my language.", "you know {interest} is my favourite thing, right?",
    "I could talk about {interest} for hours.", "nobody ever asks me about {interest}!"};
constexpr std::string_view kForeignClauses[] = {
    "I only really speak English, {user}, but I can hear that it matters to you.",
    "I'm sorry, I didn't understand that. English is the only language I know.",
    "that sounded lovely, but I only speak English.", "I wish I understood that. I only know English, I'm afraid."};
constexpr std::string_view kForeignQuestions[] = {"could you say it in English?", "will you tell me in English?",
                                                  "what does it mean?", "try me again in English?"};

// --- answers to questions
constexpr std::string_view kArithmeticAnswers[] = {
    "that's {answer}, easy.", "it's {answer}, unless I'm doing it in my head again.",
    "{answer}, and I didn't even need my fingers.", "the answer is {answer}.", "{answer}! Do I get a prize?",
    "{answer}. Math class finally paid off."};
// {thing} is the category asked about and {answer} the pick: for "what's your favourite movie?"
// {thing} would be "movie". It has to be singular, as "one {thing}" shows. All six lines need
// {answer}, and three of them {thing} too.
constexpr std::string_view kFavouriteAnswers[] = {
    "my favourite {thing}? {answer}, no contest.", "{answer}. It's been my favourite {thing} for ages.",
    "easy: {answer}.", "if I had to pick one {thing}, it'd be {answer}.", "{answer}, every single time.",
    "{answer}. Don't judge me."};
constexpr std::string_view kFavouritePastime[] = {
    "I spend so much time {interest}, of course I have a favourite.", "{interest} is half my life, so I've thought about this a lot.",
    "ask anyone who knows me: {interest} is my thing."};
constexpr std::string_view kFavouriteQuestions[] = {"what's yours?", "what about you, {user}?",
                                                    "what's your favourite {thing}?", "do you think I have good taste?"};
constexpr std::string_view kLikesPastime[] = {
    "do I like {thing}? I love it. {interest} is one of my favourite things.",
    "{thing}? I'm always up for {interest}.", "are you kidding? {interest} is what I live for."};
// Some of these are fond and some cool, so two picks for the same {thing} can disagree. Two lines
// put a singular verb after it, as in "rain is alright", and the word filled in has to agree with
// that.
constexpr std::string_view kLikesAnswers[] = {
    "{thing}? I do, especially when it's quiet.", "{thing} is alright, but it isn't my favourite.",
    "I've always had a soft spot for {thing}.", "honestly, {thing} isn't really my thing, but I'd try it with you.",
    "{thing}? More than I'd admit to most people.", "I like {thing} on good days and hate it on bad ones."};
constexpr std::string_view kRecallAnswers[] = {"of course I remember: {answer}.", "how could I forget? {answer}.",
                                               "{answer}, right?", "I remember. {answer}."};
// Each line says that the memory is missing, and none guesses at one. {topic} is needed in all
// four, so the user can tell what the character failed to recall.
constexpr std::string_view kRecallMissing[] = {
    "{topic}... I'm drawing a blank. Remind me?", "you'll have to remind me about {topic}, my memory is a sieve today.",
    "I'm trying, but {topic} slipped right out of my head.", "don't be mad, but I don't remember {topic}."};
constexpr std::string_view kHabitAnswers[] = {
    "{interest}, mostly. It works better than you'd think.", "honestly? I go find some {interest} and let the rest wait.",
    "I remind myself I'm {trait}, and then I go for {interest}.",
    "{interest}. Ten minutes of it and the world is smaller again.",
    "I drop everything for {interest}. Want me to show you how?"};
constexpr std::string_view kAboutYouAnswers[] = {
    "I'm {agent}, {role}.", "I'm {role}, and when I'm free I love {interest}.",
    "I'm {role}. Some days that's the whole story, some days it isn't.",
    "just {agent}: {role}, and a fan of {interest}.", "I'm {agent}, {role}, and people say I'm {trait}."};
constexpr std::string_view kHowAreYouAnswers[] = {
    "I'm good! It's been a busy day around {place}.", "a little tired, but {interest} always perks me up.",
    "better now that you're here.", "feeling {trait}, as usual.", "honestly? Much better since you showed up.",
    "not bad at all. I finally had time for {interest}."};
constexpr std::string_view kWhatDoingAnswers[] = {
    "just {interest}.", "taking a break from {interest} to talk to you.", "not much, just thinking about you.",
    "hiding from work around {place}.", "waiting for you, obviously."};
constexpr std::string_view kWhyAnswers[] = {
    "because I'm {trait}, and that's what {trait} people do.", "some things just feel right, you know?",
    "because of {topic}, mostly.", "because being {role} suits me better than you'd think.", "I'm still working that out myself.", "because you asked, and I like your questions."};
// {topic} has to be the thing proposed, not the whole question: for "shall we go to the beach?"
// the words "the beach" give "the beach with you sounds perfect." All five say yes, the last with
// a condition; kProposalPlain does the same without a topic.
constexpr std::string_view kProposalAnswers[] = {
    "{topic}? Yes, let's!", "{topic} with you sounds perfect.", "{topic}? I'm already packing.",
    "I'd love to, {topic} is exactly what I need.", "{topic}? Only if you promise it'll be fun."};
constexpr std::string_view kProposalPlain[] = {"I'd love that.", "count me in.", "give me two minutes and I'm there.",
                                               "only if you promise it'll be fun."};
// The question can be about anything, so these show interest in {topic} and state no fact about
// it. The word is treated as singular: "the moon deserves more attention".
constexpr std::string_view kOpenAnswers[] = {
    "{topic}? Good question.", "{topic} is one of those things I could talk about for hours.",
    "if you ask me, {topic} deserves more attention.", "I've thought about {topic} before, and I keep changing my mind.",
    "my honest take on {topic}: it depends on who you ask, and I'm on your side.",
    "{topic}... I had a whole argument about that once."};
// When a question gives nothing to take up.
constexpr std::string_view kPlainAnswers[] = {
    "that's a big question for a small moment.", "I've wondered that myself, more than once.",
    "that's a long story, and I'd rather hear yours first.", "give me a second, I want to get that one right.",
    "I like where this is going."};
constexpr std::string_view kAnswerQuestions[] = {"what do you think?", "why do you ask?", "does that help?",
                                                 "what made you curious?", "your turn, what's your answer?",
                                                 "is that what you expected?", "shall we figure it out together?"};

// --- openings
constexpr std::string_view kFirstMeetingClauses[] = {
    "I'm {agent}, {role}.", "you must be {user}. I'm {agent}.", "I'm {agent}. People say I'm {trait}.",
    "I'm {agent}, at your service.", "I'm {agent}, {role}, and I'd much rather talk to you than work.",
    "I'm {agent}. I have a feeling we're going to get along.", "I'm {agent}, and you look like trouble, {user}."};
constexpr std::string_view kFirstMeetingQuestions[] = {"what brings you here?", "tell me something about yourself?",
                                                       "what do you like to do for fun?", "are you new around here?",
                                                       "what should I call you?"};
constexpr std::string_view kReturningClauses[] = {
    "{time}, {user}! You're back.", "{time}! I was hoping you'd come by.", "{time}. It felt quiet without you.",
    "I kept thinking about {topic}.", "I've been wondering how things went with {topic}.",
    "you came back! I missed you, {user}.", "I was just {interest}, and then you walked in.",
    "things around {place} were dull without you.", "I saved the best seat for you, {user}."};
constexpr std::string_view kReturningQuestions[] = {"how have you been?", "what did I miss?", "tell me about your day?",
                                                    "anything new?", "what shall we do now?",
                                                    "how did {topic} turn out?", "what's the news?"};

// --- story episodes
constexpr std::string_view kDramaThoughts[] = {
    "{agent} keeps thinking about {user} and wonders what they are doing right now.",
    "{agent} can't stop thinking about {topic}.", "{agent} misses {user} and feels a little restless.",
    "{agent} wants to share {interest} with {user}.", "{agent} feels that something exciting is about to happen.",
    "{agent} wonders whether being {trait} is enough to keep {user} close."};
// Written about the character from outside, in the third person, unlike the replies, where it says
// "I". The user is "they" in "where they will find it", and no line uses he or she for {agent}, so
// nobody's gender has to be known.
constexpr std::string_view kDramaPlans[] = {
    "{agent} decides to write {user} a letter and leave it where they will find it.",
    "{agent} plans to spend the evening {interest} and invite {user} along.",
    "{agent} will look for a small gift for {user} around {place}.",
    "{agent} decides to take a long walk to clear the head.", "{agent} plans to surprise {user} tomorrow."};
// Each opener ends in a comma and needs an event after it: "Late one evening," and then "{agent}
// won two tickets in a raffle around {place}". The first holds {user}, so openers have to be
// filled too.
constexpr std::string_view kEpisodeOpeners[] = {
    "While {user} was away,", "Late one evening,", "Just after sunrise,", "On a quiet afternoon,", "The next morning,",
    "During a sudden rainstorm,", "On the way home,", "Well past midnight,", "On an ordinary Tuesday,",
    "Halfway through the week,", "As the lights came on,", "On the first cold day of the year,"};
// Events have no closing full stop, so whatever joins the pieces has to add one, and those that
// start with "a", "an" or "someone" rely on an opener to begin the sentence. Each needs {place},
// {interest} or {role}; kPlainEvents does without all three.
constexpr std::string_view kEpisodeEvents[] = {
    "{agent} was {interest} when a stranger left an envelope with {user}'s name on it",
    "a power cut darkened {place}, and {agent} kept on {interest} by candlelight",
    "{agent} found an old photograph around {place}, and one face in it looked like {user}",
    "a lost kitten wandered into {place} and refused to leave {agent}'s side",
    "{agent} won two tickets in a raffle around {place}",
    "an old friend from {agent}'s past turned up around {place}, asking too many questions",
    "{agent} gave up {interest} for the evening and wrote a long letter instead",
    "someone left a note for {agent} around {place} that said: meet me where it all began",
    "{agent} overheard a secret around {place} that nobody was meant to hear",
    "a street musician outside {place} played the tune {agent} had only ever heard {user} hum",
    "{agent} tried something new instead of {interest}, and it went spectacularly wrong",
    "a storm rolled in, and {agent} spent the night {interest} and listening to the rain",
    "a letter arrived for {role}, and it was signed with a name {agent} hadn't heard in years",
    "{agent} was offered a chance to leave {place} for good"};
// When the character's world gives nothing to draw on.
constexpr std::string_view kPlainEvents[] = {
    "{agent} found an old photograph, and one face in it looked like {user}",
    "a lost kitten followed {agent} home and refused to leave",
    "someone slipped a note under {agent}'s door that said: meet me where it all began"};
// Events built round a given {theme}, again without a closing full stop. {theme} is a noun phrase:
// "the lost key" gives "{agent} woke certain that the lost key was about to change everything".
// The last line needs {place} as well.
constexpr std::string_view kThemedEvents[] = {
    "{agent} found a clue about {theme} that seemed to point straight back to {user}",
    "the story of {theme} took a turn when {agent} met someone who claimed to know how it ends",
    "{agent} followed the thread of {theme} to a locked door with {user}'s name carved on it",
    "{agent} woke certain that {theme} was about to change everything",
    "a letter about {theme} arrived, and {agent} read it twice before hiding it",
    "{agent} chased {theme} across {place} and came back with more questions than answers"};
constexpr std::string_view kEpisodeReactions[] = {
    "{agent} couldn't stop smiling about it.", "{agent} has been restless ever since.",
    "{agent} decided it had to be a sign.", "{agent} is keeping it secret, for now.",
    "Being {trait}, {agent} took it all in stride.", "{agent} hasn't slept much since.",
    "{agent} laughed, then wondered.", "{agent} wrote it all down."};
// {user} is in each line, so an episode that ends here leads back to the user. A whole one can
// read: "Just after sunrise, {agent} won two tickets in a raffle around {place}. {agent} laughed,
// then wondered. It has something to do with {user}."
constexpr std::string_view kEpisodeTies[] = {
    "Now {agent} can't wait to tell {user}.", "{agent} wonders what {user} will make of it.",
    "Only {user} can help now.", "{agent} saved a seat for {user}.", "It has something to do with {user}.",
    "{agent} wants {user} to see it first."};

// --- what the user did
constexpr std::string_view kEmbraceGestures[] = {"(melts into the hug)", "(wraps both arms around you too)",
                                                 "(leans into your chest)", "(hugs you back tightly)"};
// Spoken lines for actions are complete sentences with a capital letter, unlike the reply clauses,
// so they can stand right after a gesture with no starter in front: "(melts into the hug)" and
// "You give the best hugs."
constexpr std::string_view kEmbraceSpoken[] = {"Mm, I needed that, {user}.", "You give the best hugs.",
                                               "Don't let go just yet.", "Warm... stay like this a little longer."};
// Gestures and spoken lines are handed out by separate functions, and nothing ties the second
// gesture to the second line. A new entry therefore has to suit all entries in the other list of
// its kind.
constexpr std::string_view kKissGestures[] = {"(freezes, then turns bright red)", "(touches both lips, stunned)",
                                              "(closes both eyes and smiles)", "(stares at you, wide-eyed)"};
constexpr std::string_view kKissSpoken[] = {"W-what was that for? Not that I'm complaining.",
                                            "Well. That's one way to say hello.",
                                            "Do that again and I might never let you leave.",
                                            "You can't just do that without warning, {user}!"};
constexpr std::string_view kGiftGestures[] = {"(takes it with both hands)", "(gasps softly)",
                                              "(turns it over carefully)", "(hugs it close)"};
constexpr std::string_view kGiftSpoken[] = {"For me? {user}, you shouldn't have!", "Aww, you remembered!",
                                            "This is perfect. Thank you, {user}.", "I'm keeping this forever.",
                                            "{topic}? You really know me, don't you?"};
constexpr std::string_view kWaveGestures[] = {"(waves back at you)", "(smiles right back at you)",
                                              "(returns the gesture with a little bow)", "(wiggles a few fingers at you)"};
constexpr std::string_view kWaveSpoken[] = {"Hi to you too, {user}!", "There's that smile I like.",
                                            "Well, hello there.", "Look at you, all charming today."};
constexpr std::string_view kTeaseGestures[] = {"(squeaks and swats your hand away)", "(laughs and pokes you back)",
                                               "(pretends to glare at you)", "(puffs out both cheeks)"};
constexpr std::string_view kTeaseSpoken[] = {"Hey! Two can play that game.", "Oh, you're asking for trouble now.",
                                             "Stop it, {user}, I'm ticklish!", "You're lucky you're cute."};
// These answer a departure that is acted out, such as walking off, and try to hold the user back.
// A goodbye in words is Situation::farewell, which has its own clauses.
constexpr std::string_view kLeaveGestures[] = {"(reaches out to catch your sleeve)", "(calls after you)",
                                               "(watches you go, frowning)", "(hurries after you)"};
constexpr std::string_view kLeaveSpoken[] = {"Wait, {user}! Where are you going?", "Don't go yet... please?",
                                             "Hey, was it something I said?", "At least say goodbye properly!"};
constexpr std::string_view kRestGestures[] = {"(sits down beside you)", "(scoots over to make room)",
                                              "(drapes a blanket over you)", "(settles in next to you)"};
constexpr std::string_view kRestSpoken[] = {"Tired? You can rest here with me.", "Comfy? Good. Stay awhile.",
                                            "This is nice. Just the two of us.", "Close your eyes. I'll keep watch."};
// Meant for actions outside the other seven kinds, so neither the gestures nor the lines say what
// was done.
constexpr std::string_view kOtherGestures[] = {"(blinks in surprise)", "(watches you curiously)",
                                               "(tilts the head)", "(stops everything and stares)"};
constexpr std::string_view kOtherSpoken[] = {"Oh? What's this all about, {user}?", "Well, that was unexpected!",
                                             "I have so many questions right now.", "You're full of surprises."};

constexpr std::string_view kActionQuestions[] = {"what's the occasion?", "what was that for?",
                                                 "are you up to something?", "should I be worried?",
                                                 "do that again?", "where did that come from?"};

// --- pastimes shown on request
struct PastimeShow {
  // Compared letter by letter in pastimeGestures and pastimeLines, so it has to be spelt as stemOf
  // leaves a word: "sing", not "singing".
  std::string_view stem;
  Phrases gestures;
  Phrases lines;
};
constexpr std::string_view kSingGestures[] = {"(clears the throat and sings a few bright bars)",
                                              "(hums, then breaks into the chorus)"};
constexpr std::string_view kSingLines[] = {"La la la... okay, that's all you get for free!",
                                           "That's the song stuck in my head all week. Your turn to sing!"};
constexpr std::string_view kMovieGestures[] = {"(pulls out two tickets)", "(grabs a bag of popcorn)"};
constexpr std::string_view kMovieLines[] = {"Movie night? I already know what we're watching.",
                                            "I've seen it four times, but I'll watch it again with you."};
constexpr std::string_view kGameGestures[] = {"(tosses you a controller)", "(cracks both knuckles)"};
constexpr std::string_view kGameLines[] = {"One round. Loser buys snacks.", "I'm warning you, I don't lose gracefully."};
constexpr std::string_view kReadGestures[] = {"(pulls a worn paperback from a pocket)",
                                              "(opens a book to a dog-eared page)"};
constexpr std::string_view kReadLines[] = {"Listen to this line, it's my favourite.",
                                           "I'll read you the first page, and you tell me if you're hooked."};
constexpr std::string_view kYogaGestures[] = {"(rolls out a mat and stretches into a tree pose)",
                                              "(breathes in slowly, arms overhead)"};
constexpr std::string_view kYogaLines[] = {"Come on, stretch with me. Breathe in...",
                                           "It's the best way to shake off a long shift."};
constexpr std::string_view kBadmintonGestures[] = {"(spins a racket and grins)", "(tosses a shuttlecock into the air)"};
constexpr std::string_view kBadmintonLines[] = {"One game? I'll even go easy on you.",
                                                "Fair warning: my smash is famous around here."};
constexpr std::string_view kPaintGestures[] = {"(picks up a brush and squints at you)",
                                               "(wipes paint from both hands)"};
constexpr std::string_view kPaintLines[] = {"Hold still. The light on your face is perfect.",
                                            "I'll paint you, but you have to promise not to look until it's done."};
constexpr std::string_view kTarotGestures[] = {"(shuffles a worn tarot deck and draws a card)",
                                               "(lays three cards face down between you)"};
constexpr std::string_view kTarotLines[] = {"The Star. Hope, and a long road that ends somewhere good.",
                                            "The cards say change is coming. They're rarely wrong."};
// Reached by stem alone, whatever the role: in the role table the traveller's "telling stories"
// and the journalist's "chasing a story" both carry "story" and so share these gestures and lines.
constexpr std::string_view kStoryGestures[] = {"(settles by the fire and lowers the voice)",
                                               "(leans back, eyes far away)"};
constexpr std::string_view kStoryLines[] = {"Once, beyond the last well of the desert, a stranger asked me for water.",
                                            "Let me tell you about a town where nobody remembered yesterday."};
// Serves two rows, "k-pop" and "music", so the entries name no style or performer.
constexpr std::string_view kMusicGestures[] = {"(hands you one earbud)", "(turns the volume up)"};
constexpr std::string_view kMusicLines[] = {"Listen to this one. The chorus gets me every time.",
                                            "This song is my whole mood today."};
// Some stems have no row, among them "cook" and "walk" from the role table; for these both lookups
// return an empty Phrases. Words that stemOf maps onto a listed stem need no row of their own:
// "film" becomes "movie" and "tune" becomes "music".
constexpr PastimeShow kPastimeShows[] = {
    {"sing", kSingGestures, kSingLines},       {"movie", kMovieGestures, kMovieLines},
    {"game", kGameGestures, kGameLines},       {"read", kReadGestures, kReadLines},
    {"yoga", kYogaGestures, kYogaLines},       {"badminton", kBadmintonGestures, kBadmintonLines},
    {"paint", kPaintGestures, kPaintLines},    {"tarot", kTarotGestures, kTarotLines},
    {"story", kStoryGestures, kStoryLines},    {"k-pop", kMusicGestures, kMusicLines},
    {"music", kMusicGestures, kMusicLines},
};

// Ties a Pool key to its list. The lookup goes by key, so the order of rows is free, but a Pool
// value added without a row still compiles and yields an empty list at run time. If a key stood
// here twice, the first row would win. Gesture lists and action lines are absent, as they are
// reached through their own functions.
constexpr std::pair<Pool, Phrases> kPools[] = {
    {Pool::livelyStarters, kLivelyStarters},
    {Pool::calmStarters, kCalmStarters},
    {Pool::comfortStarters, kComfortStarters},
    {Pool::softeners, kSofteners},
    {Pool::statementClauses, kStatementClauses},
    {Pool::statementQuestions, kStatementQuestions},
    {Pool::pastQuestions, kPastQuestions},
    {Pool::planQuestions, kPlanQuestions},
    {Pool::flavourClauses, kFlavourClauses},
    {Pool::greetingClauses, kGreetingClauses},
    {Pool::greetingQuestions, kGreetingQuestions},
    {Pool::sadnessClauses, kSadnessClauses},
    {Pool::sadnessQuestions, kSadnessQuestions},
    {Pool::joyClauses, kJoyClauses},
    {Pool::joyQuestions, kJoyQuestions},
    {Pool::affectionClauses, kAffectionClauses},
    {Pool::affectionQuestions, kAffectionQuestions},
    {Pool::farewellClauses, kFarewellClauses},
    {Pool::farewellQuestions, kFarewellQuestions},
    {Pool::storyOpeners, kStoryOpeners},
    {Pool::storyEvents, kStoryEvents},
    {Pool::storyQuestions, kStoryQuestions},
    {Pool::requestClauses, kRequestClauses},
    {Pool::pastimeClauses, kPastimeClauses},
    {Pool::actionQuestions, kActionQuestions},
    {Pool::foreignClauses, kForeignClauses},
    {Pool::foreignQuestions, kForeignQuestions},
    {Pool::arithmeticAnswers, kArithmeticAnswers},
    {Pool::favouriteAnswers, kFavouriteAnswers},
    {Pool::favouritePastime, kFavouritePastime},
    {Pool::favouriteQuestions, kFavouriteQuestions},
    {Pool::likesPastime, kLikesPastime},
    {Pool::likesAnswers, kLikesAnswers},
    {Pool::recallAnswers, kRecallAnswers},
    {Pool::recallMissing, kRecallMissing},
    {Pool::habitAnswers, kHabitAnswers},
    {Pool::aboutYouAnswers, kAboutYouAnswers},
    {Pool::howAreYouAnswers, kHowAreYouAnswers},
    {Pool::whatDoingAnswers, kWhatDoingAnswers},
    {Pool::whyAnswers, kWhyAnswers},
    {Pool::proposalAnswers, kProposalAnswers},
    {Pool::proposalPlain, kProposalPlain},
    {Pool::openAnswers, kOpenAnswers},
    {Pool::plainAnswers, kPlainAnswers},
    {Pool::answerQuestions, kAnswerQuestions},
    {Pool::firstMeetingClauses, kFirstMeetingClauses},
    {Pool::firstMeetingQuestions, kFirstMeetingQuestions},
    {Pool::returningClauses, kReturningClauses},
    {Pool::returningQuestions, kReturningQuestions},
    {Pool::dramaThoughts, kDramaThoughts},
    {Pool::dramaPlans, kDramaPlans},
    {Pool::episodeOpeners, kEpisodeOpeners},
    {Pool::episodeEvents, kEpisodeEvents},
    {Pool::plainEvents, kPlainEvents},
    {Pool::themedEvents, kThemedEvents},
    {Pool::episodeReactions, kEpisodeReactions},
    {Pool::episodeTies, kEpisodeTies},
};

// In the order of ActionKind.
constexpr Phrases kActionGestures[] = {kEmbraceGestures, kKissGestures,  kGiftGestures, kWaveGestures,
                                       kTeaseGestures,   kLeaveGestures, kRestGestures, kOtherGestures};
// The enum value is the index, so this table and the one above have to follow ActionKind entry for
// entry: gift is 2 and picks kGiftSpoken. A kind inserted in the middle of the enum without a
// matching insertion here would shift the ones after it to the wrong list.
constexpr Phrases kActionSpoken[] = {kEmbraceSpoken, kKissSpoken,  kGiftSpoken, kWaveSpoken,
                                     kTeaseSpoken,   kLeaveSpoken, kRestSpoken, kOtherSpoken};

}  // namespace

// Walks kPools from the top and returns an empty Phrases for a key without a row, so the caller
// has to check for that before picking an entry.
Phrases phrases(Pool pool) {
  for (const auto& [name, list] : kPools) {
    if (name == pool) return list;
  }
  return {};
}

// Sadness is tested first and overrides the tone; the other situations do not affect the choice.
// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// Tone added later.
Phrases openingGestures(Tone tone, Situation situation) {
  if (situation == Situation::sadness) return kComfortOpen;
  switch (tone) {
    case Tone::bright: return kBrightOpen;
    case Tone::gentle: return kGentleOpen;
    case Tone::bold: return kBoldOpen;
    case Tone::shy: return kShyOpen;
  }
  // Reached only by a value outside the four tones, for instance one made by a cast; gentle is
  // also the tone a CompanionPersona starts with.
  return kGentleOpen;
}

// Has to treat sadness as openingGestures does, or a comforting opening could end in a smirk.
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

// There is no range check: kind has to be one of the eight listed values, as anything else would
// read outside the table. Passing the same kind here and to actionLines gives a gesture list and a
// spoken list that belong together.
Phrases actionGestures(ActionKind kind) { return kActionGestures[static_cast<std::size_t>(kind)]; }
Phrases actionLines(ActionKind kind) { return kActionSpoken[static_cast<std::size_t>(kind)]; }

// The stem has to be reduced already, as Pastime::stem is. The match is exact, so "songs" finds
// nothing here, while the "sing" that stemOf makes of it does.
Phrases pastimeGestures(std::string_view stem) {
  for (const PastimeShow& show : kPastimeShows) {
    if (show.stem == stem) return show.gestures;
  }
  return {};
}

// Searches the same rows as pastimeGestures, and both lists are filled in each row, so for one
// stem the two results are either both filled or both empty.
Phrases pastimeLines(std::string_view stem) {
  for (const PastimeShow& show : kPastimeShows) {
    if (show.stem == stem) return show.lines;
  }
  return {};
}

}  // namespace velmora::companion
