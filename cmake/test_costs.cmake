# The longest C++ tests and their seconds on two cores with the sanitizers.
# ctest starts the tests of highest COST first when it has no timings of an
# earlier run, as on a fresh clone; the rest keep their order. Read by every
# test folder's list, so each name is found in one and ignored elsewhere.
set(qd_test_costs
  CloudTransfer.AHundredMebibyteBookGoesUpInThreePartsAndComesBackOutOfOrder 32
  PageTextRepair.LegacyHindiPagesAreRecognisedAsHindi 25
  PageTextRepair.BlankAndEditedPagesAreWrittenOnlyOverTheTextTheyHad 24
  ParallelRecognition.PagesRecognisedAtOnceGiveTheSerialTexts 19
  LiveAnswer.FixedTextIsTranslatedForAnotherLanguage 17
  EngineTest.SentenceInEachLanguageBecomesItsIdsAndA24000HzWavFile 17
  EngineTest.TheFirstSentencesInOtherLanguagesShareOneReadingOfThePronunciation 16
  EngineTest.StyleVoiceAndSpeedReachTheModel 16
  StyleVoice.AVoiceFileThatCannotBeUsedFailsItsVoiceOnlyAndEachFileIsReadOnce 16
  G2pGolden.ThreadsShareTheEngine 15
  EngineTest.ErrorsEndOnlyTheirOwnSynthesis 15
  NumberPhonemes.ScaleWordsAndSoundRules 14
  NumberPhonemes.DigitRunsAreSpeltOneDigitAtATime 14
  RealBooks.FrenchManual 14
  G2pGolden.SentencesWithNumbers 13)
while(qd_test_costs)
  list(POP_FRONT qd_test_costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
