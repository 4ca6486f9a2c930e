// The narrator voices by group, in the order the settings list them; a voice
// belongs to the group whose prefix starts its id, and a voice of no group is
// not listed.
export const kVoiceGroups = [
  ["af", "American English · Female"],
  ["am", "American English · Male"],
  ["bf", "British English · Female"],
  ["bm", "British English · Male"],
  ["hf", "Hindi · Female"],
  ["hm", "Hindi · Male"],
  ["ff", "French"],
  ["em", "Spanish"],
];

export function groupVoices(voices) {
  const list = Array.isArray(voices) ? voices : [];
  const groups = [];
  for (const [prefix, heading] of kVoiceGroups) {
    const members = list.filter((voice) => typeof voice?.id === "string" && voice.id.startsWith(prefix));
    if (members.length) groups.push({ prefix, heading, voices: members });
  }
  return groups;
}
