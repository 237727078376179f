// The page language. This build shows English whatever is stored.
import { useEffect, useState } from "react";
import i18n from "@/i18n";
import { changeLang, getLang } from "./settings";

export const LANGUAGE_SWITCH_ENABLED = false;
export const SUPPORTED_LANGUAGES = ["zh", "en"] as const;

export async function initLanguage(): Promise<void> {
  try {
    const stored = await getLang();
    if (LANGUAGE_SWITCH_ENABLED) {
      if (stored && stored !== "default" && stored !== i18n.language) {
        await i18n.changeLanguage(stored);
      }
    } else {
      await i18n.changeLanguage("en");
    }
  } catch (error) {
    console.error("Failed to initialize language:", error);
  }
}

export async function changeLanguage(language: string): Promise<void> {
  try {
    await i18n.changeLanguage(language);
    await changeLang(language);
  } catch (error) {
    console.error("Failed to change language:", error);
    throw error;
  }
}

export function useLanguageSwitch() {
  const [currentLanguage, setCurrentLanguage] = useState(i18n.language);
  useEffect(() => {
    void initLanguage();
    const onChanged = (language: string) => setCurrentLanguage(language);
    i18n.on("languageChanged", onChanged);
    return () => i18n.off("languageChanged", onChanged);
  }, []);
  return {
    currentLanguage,
    changeLanguage,
    getCurrentLanguage: () => i18n.language,
    getSupportedLanguages: () => [...SUPPORTED_LANGUAGES],
  };
}
