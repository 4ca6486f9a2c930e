// Names of the hold key's virtual-key codes (the Windows numbering the core
// uses).
export function keyName(code, mac = false) {
  const vk = Number(code);
  if (vk === 0x10) return "Shift";
  if (vk === 0x11) return "Ctrl";
  if (vk === 0x12) return mac ? "Option" : "Alt";
  if (vk === 0x5b || vk === 0x5c) return mac ? "Command" : "Win";
  if (vk === 0x20) return "Space";
  if (vk >= 0x70 && vk <= 0x87) return "F" + (vk - 0x6f);
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
  return "Key " + vk;
}

// The display names of the codes that `selected_hotkey` answers (0: unused).
export function hotkeyNames(codes, mac = false) {
  return (Array.isArray(codes) ? codes : []).filter((code) => Number(code) !== 0).map((code) => keyName(code, mac));
}
