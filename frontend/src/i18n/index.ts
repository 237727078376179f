// The translation loader of every document: both tables built in, English from the start.
import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import en from "./locales/en.json";
import zh from "./locales/zh.json";

export const LANGUAGE_CACHE_KEY = "vorlix-language";

i18n
  .use(LanguageDetector)
  .use(initReactI18next)
  .init({
    resources: { zh: { translation: zh }, en: { translation: en } },
    lng: "en",
    fallbackLng: "en",
    keySeparator: ".",
    nsSeparator: ":",
    interpolation: { escapeValue: false },
    detection: {
      order: ["localStorage", "navigator", "htmlTag"],
      lookupLocalStorage: LANGUAGE_CACHE_KEY,
      caches: ["localStorage"],
    },
    // The tables are in the script: the first draw needs no wait.
    initAsync: false,
  })
  .catch((error) => console.error("i18n initialization failed:", error));

export default i18n;
