// The page's configuration: these defaults under whatever a deployment put in
// `window.TESSALINE_CONFIG` before this script (a value already present wins).
// With no backend URL and key the program runs without sign-in, everything
// on this computer.
const kDefaults = {
  SUPABASE_URL: "",
  SUPABASE_ANON_KEY: "",
  AUTH_REDIRECT: "tessaline://auth-callback",
  AUTH_WEB_URL: "",
  APP_VERSION: "0.1.8",
  AUTH_EMAIL: false,
};

window.TESSALINE_CONFIG = Object.assign({}, kDefaults, window.TESSALINE_CONFIG || {});
