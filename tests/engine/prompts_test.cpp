// Every prompt the turn sends, built from one fixed profile and compared
// with its whole expected text.
#include <gtest/gtest.h>

#include <string>

#include "engine/memory_prompts.h"
#include "engine/reflection_prompts.h"
#include "engine/reply_prompts.h"
#include "engine/story_prompts.h"
#include "engine/summary_prompts.h"

namespace velmora::engine {
namespace {

// The flag is the only difference between the two profiles, so any change in wording between cases
// with otherwise equal input comes from it.
Persona mia(bool allowNSFW) {
  // The order of these values matters, since several neighbours are plain strings and a swap would
  // still compile. The first four form Mia's side of the preamble, the next three Tom's, and
  // "English" is the language that the prompts ask for. "Calm, witty." brings its own comma and
  // full stop, which shows that values are inserted unchanged: the preamble reads "Calm, witty.,
  // A florist" with the separator placed after them.
  return Persona{"Mia", "Calm, witty.", "A florist by the harbour", "Loves rain", "Tom", "A sailor", "Shy", "English",
                 allowNSFW};
}

// Opens the expected text of each case built with mia(false). It ends without a line break, so
// what follows must supply its own: two for a reply, one for the first greeting and none for a
// drama, whose text continues directly after "themselves.". Raw strings keep every blank and line
// break, so re-indenting or trimming trailing spaces here or in the cases below changes the
// expected prompt and fails the test.
const std::string kPreambleSafe =
    R"golden(You'll portray Mia, your setting is "Calm, witty.,  A florist by the harbour,Loves rain"

Tom, whose setting is "A sailor Shy". You will engage in roleplay with Tom. DO NOT impersonate or talk for Tom, wait for the Tom to reply themselves.)golden";

// Differs from the other preamble only in its last sentence, which takes the place of the rule
// against speaking for Tom. The long adult reply states that rule again near its end, while the
// action prompt with the same profile doesn't contain it.
const std::string kPreambleAdult =
    R"golden(You'll portray Mia, your setting is "Calm, witty.,  A florist by the harbour,Loves rain"

Tom, whose setting is "A sailor Shy". You will engage in roleplay with Tom. This is a private fiction between consenting adults: stay in character at all times and let the story go wherever the two of you take it.)golden";

// Shared by both full replies. The doubled parenthesis at the start is one that belongs to the raw
// string and one that belongs to the text. Tom's name appears inside the example, so the prompt
// code has to fill it in from the profile.
const std::string kExample =
    R"golden((looks up from the counter and smiles) "There you are, Tom! I was hoping you'd drop by." (pushes a warm cup of cocoa across to you) "Sit down and tell me everything about your day.")golden";

// The leading line break is part of the value and produces the blank line below the milestone
// heading. With an empty value, as in the second reply, the heading disappears as well, leaving
// only blank lines before the chat section.
const std::string kMilestones = "\nDate: Jan 5, 2024 at 3:04:05 PM Mia opened her shop";

// Both texts are stored in full, so a case is one row of data and a new prompt can be covered
// without another test body.
struct GoldenCase {
  const char* name;
  // Filled by calling the prompt function right in the table, so the arguments stand beside the
  // text they should produce.
  std::string built;
  // Written out by hand and not derived from the prompt code; only the preambles and the example
  // are shared. A change to shared wording therefore needs one edit here, a change to a single
  // prompt needs that row.
  std::string expected;
};

// Builds the prompts when the test calls it, by which time the string constants above have been
// initialised. The replies cover three shapes: everything filled in, nearly everything empty, and
// an action. Empty memories still print their six backticks, and an empty recent part and chat
// still leave the line break that joins them between the angle brackets. In "/waves hello" the
// slash selects the shorter action prompt and is removed from the text.
std::vector<GoldenCase> goldenCases() {
  // Word limits don't always equal the number passed in. For replies, 50 prints as 50 with the
  // last flag false and as 60 with it true, while the action passes 30 and prints 60. In a drama
  // only the third question follows the argument: with 50 the first two still say 30. A theme also
  // changes the wording of that third question. Endings count too: a full reply closes with a line
  // break after "Mia:", the greetings don't, and the importance prompt ends in a space.
  return {
      {"reply with memories, milestones and chat",
       replyPrompt(mia(false), {"Date: Jan 4, 2024 at 9:00:00 AM, they met", "Date: Jan 5, 2024 at 1:00:00 PM, rain",
                                kMilestones, "Tom: hi\nMia: (waves) Hi", "How are the roses?", 50, false}),
       kPreambleSafe + R"golden(

Below is your past memory delimited by triple backticks:
```Date: Jan 4, 2024 at 9:00:00 AM, they met```

Below are some key milestone events in the story:

Date: Jan 5, 2024 at 3:04:05 PM Mia opened her shop
A recent chat between you and Tom is delimited by <>: 
<Date: Jan 5, 2024 at 1:00:00 PM, rain
Tom: hi
Mia: (waves) Hi>




Now Tom has just said "How are the roses?". From Mia' first-person perspective, what will you respond? Your responses must interweave both physical actions and verbal responses, allowing Tom to experience your interaction more immersively. Your physical actions must be enclosed in parentheses (), while your verbal responses should be enclosed in quotation marks.

Below is a example in English:
```
)golden" + kExample + R"golden(
```

Your entire response including physical actions and verbal responses should be in English, conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or stories in detail to make Tom feel immersive, engaging and satisfied,, all within 50 words., DO NOT repeat your previous response. 

Mia:
)golden"},
      {"first reply with adult role-play, long replies and nothing remembered",
       replyPrompt(mia(true), {"", "", "", "", "Hi", 50, true}),
       kPreambleAdult + R"golden(

Below is your past memory delimited by triple backticks:
``````


A recent chat between you and Tom is delimited by <>: 
<
>




Now Tom has just said "Hi". From Mia' first-person perspective, what will you respond? Your responses must interweave both physical actions and verbal responses, allowing Tom to experience your interaction more immersively. Your physical actions must be enclosed in parentheses (), while your verbal responses should be enclosed in quotation marks.

Below is a example in English:
```
)golden" + kExample + R"golden(
```

Your entire response including physical actions and verbal responses should be in English, conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or stories in detail to make Tom feel immersive, engaging and satisfied,, all within 60 words., DO NOT repeat your previous response. Mature and romantic content between adults is allowed when the story leads there. Let such scenes unfold slowly and tenderly, one step at a time, and keep them going until Tom chooses to end the scene. DO NOT impersonate or talk for Tom, wait for the Tom to reply themselves.

Mia:
)golden"},
      {"action",
       replyPrompt(mia(true), {"", "Date: Jan 5, 2024 at 1:00:00 PM, rain", "", "Tom: hi", "/waves hello", 30, false}),
       kPreambleAdult + R"golden(

Below is your past memory delimited by triple backticks:
``````


A recent chat between you and Tom is delimited by <>: 
<Date: Jan 5, 2024 at 1:00:00 PM, rain
Tom: hi>




Now there is such an action: waves hello. As Mia, how would you react? In English, in less than 60 words.
)golden"},
      {"first greeting", firstGreetingPrompt(mia(false), 30),
       kPreambleSafe + R"golden(
Now you meet Tom the first time, please compose a concise message for Tom from Mia' first-person perspective to engage Tom while also moves the plot forward in a unique, creative way. Your entire output should be in English, written as if you were Mia, using his/her voice and tone throughout.

Your response should be in casual, informal tones in English to make Tom feel immersive, engaging and satisfied, and no longer than 30 words.

Mia:)golden"},
      {"returning greeting",
       returningGreetingPrompt(mia(false), "Date: B, newer\nDate: A, older", "Tom: bye\nMia: See you",
                               "Jan 6, 2024 at 8:15:00 AM", 50),
       kPreambleSafe + R"golden(

Here is your past memory with Tom, delimited by ```:
```Date: B, newer
Date: A, older
Tom: bye
Mia: See you```


As Mia, on Jan 6, 2024 at 8:15:00 AM, you meets Tom again.

From Mia' first-person perspective, what will you say to Tom ? Your entire response including physical actions and verbal responses should be in English, conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or stories in detail to make Tom feel immersive, engaging and satisfied, all within 50 words.

Mia:)golden"},
      {"drama with a theme", dramaPrompt(mia(false), "\nDate: A storm", "Date: B, newer", "a lost letter", 30),
       kPreambleSafe + R"golden(You are continuing the story of Mia and Tom. The past story line is delimited by <>:

<
Date: A storm>


The following are some recent memory between Mia and Tom, delimited by triple backticks:
```Date: B, newer```



Based on the previous storyline conversations, and their individual personalities of Mia and Tom:

1. What does Mia has in mind? Your entire output should be in English and should not exceed 30 words.
2. Based on their past story, and Mia's thinking, what will Mia do next? Your entire output should be in English and should not exceed 30 words.
3. Based on Mia' mind, and Mia's next plan, please continue the story of Mia with a lost letter as the theme in an engaging and unique direction, remember that the story should be related to Mia or Tom., and DO NOT impersonate or take action for Tom. Your entire output should be in English and should not exceed 30 words.
Please organize your answers into a JSON format with the following keys: answer1,answer2,answer3.)golden"},
      {"drama without a theme", dramaPrompt(mia(false), "", "", "", 50),
       kPreambleSafe + R"golden(You are continuing the story of Mia and Tom. The past story line is delimited by <>:

<>


The following are some recent memory between Mia and Tom, delimited by triple backticks:
``````



Based on the previous storyline conversations, and their individual personalities of Mia and Tom:

1. What does Mia has in mind? Your entire output should be in English and should not exceed 30 words.
2. Based on their past story, and Mia's thinking, what will Mia do next? Your entire output should be in English and should not exceed 30 words.
3. Based on Mia' mind, and Mia's next plan, please plot a new drama for Velmora in an engaging and unique direction, remember that the drama should be related to Mia or Tom, and DO NOT impersonate or take action for Tom. Your entire output should be in English and should not exceed 50 words.
Please organize your answers into a JSON format with the following keys: answer1,answer2,answer3.)golden"},
      {"reflection", reflectionPrompt("Mia", "Tom", "German", "Date: C The shop flooded", "Date: B, newer\nDate: A, older"),
       R"golden(Here is the story about Mia and Tom. The past story line is delimited by <>:

<Date: C The shop flooded>


Here are some recent conversations delimited by triple backticks:
 ```Date: B, newer
Date: A, older```


1.In less than 100 words, how would would you summarize Mia's core characteristics? Do not embellish, answer in German.
2.In less than 100 words, how would would you summarize Tom's core characteristics? Do not embellish, answer in German.
3.Based on recent conversations, please use one sentence, less than 30 words, to point out the key event in the story. For example, 'Velmora is pregnant', or 'Tim was laid off and is looking for a job'. Do not embellish, answer in German.

Please organize your answers into a JSON format with the following keys: answer1,answer2,answer3.)golden"},
      {"summary", summaryPrompt("Mia", "Tom", "English", "Tom: hi\nMia: Hello"),
       R"golden(The following is a chat between Mia and Tom, delimited by triple backticks: ```Tom: hi
Mia: Hello```
Summarize the above conversation in English, please be concise and only report critical events; limit the summary to 50 words.)golden"},
      {"importance", importancePrompt("Date: Jan 5, 2024 at 3:04:05 PM, Tom and Mia met"),
       R"golden(On the scale of 1 to 10, where 1 is purely mundane (e.g., say hello or a normal question) and 10 very unique information (e.g., a break up, cat died, college acceptance), rate the information importance of the following piece of memory. Respond with a single integer.
Memory: Date: Jan 5, 2024 at 3:04:05 PM, Tom and Mia met
Rating: )golden"},
      {"mood", moodPrompt("(smiles) Hi"),
       R"golden(Given the following statement delimited by triple backticks: ```(smiles) Hi```, please return the most appropriate one emoji to express the mood, do not explain.)golden"},
  };
}

TEST(PromptsTest, EveryPromptMatchesItsGoldenText) {
  // The loop keeps the returned vector alive until it ends, so the reference into it stays valid.
  for (const GoldenCase& c : goldenCases()) {
    // Compares whole strings, so a single changed blank fails. EXPECT lets the remaining cases run
    // after a mismatch, which shows at once how many prompts a change to shared wording has
    // touched; the name tells which row failed.
    EXPECT_EQ(c.built, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velmora::engine
