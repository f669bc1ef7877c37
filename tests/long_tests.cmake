# ctest reads this after the tests found in the test programs. Without times from an earlier
# run it starts tests in the order they are listed; the whole-game window test takes the
# longest by far, so it starts first, then the other tests in real windows. Each of those
# runs the game, a virtual X server and xdotool at once: two of ctest's slots. They keep to
# the wall clock, so they carry the label realtime: `make test` runs them at the normal
# priority as soon as the game and kelvotrane_window_tests are built, and everything else,
# builds and tests, lower. (A name this build has not, as without X11's headers, is passed
# over.)
set(kv_window_tests
  WindowTest.AWholeGameIsPlayedWithRealKeysFromTitleToRestart
  WindowTest.RealKeyPressesPlayAGameAndF1EndsIt
  WindowTest.AltEnterKeepsThePictureInPlaceAndTheRunReportsItsStats
  WindowTest.ARecordedSessionReplaysToTheSameStateAndPicture
  WindowLiveTest.ARunPlayedInTheWindowIsLiveAndEachOtherIsVerifiedButNotLive
  WindowLiveTest.ABoardAwayOrSilentLeavesTheGameAsWithoutOne
  WindowTest.KeysOfOnesOwnFromTheSettingsFile
  WindowPadTest.VirtualGamepadsPlayAGameThatReplaysHeadless
  WindowTest.TheWindowShowsTheShipAsItsIcon
  WindowTest.WithoutAnAudioDeviceTheGamePlaysSilentAndSaysSoOnce
  SoundCheckTest.TheWindowSoundsEveryToneAtItsPitchForItsTicks)
set(kv_cost 100)
foreach(test ${kv_window_tests})
  set_tests_properties(${test} PROPERTIES COST ${kv_cost} PROCESSORS 2 LABELS realtime)
  set(kv_cost 10)
endforeach()
# Two of them need an unhurried machine: the sound check measures the audio stream, which
# SDL's disk driver paces by sleeping, and the pad test's player plugs pads in and presses
# their buttons at moments of its own. `make test` runs them apart from the other tests on
# the wall clock, once no build runs (label unhurried).
set_tests_properties(SoundCheckTest.TheWindowSoundsEveryToneAtItsPitchForItsTicks
  WindowPadTest.VirtualGamepadsPlayAGameThatReplaysHeadless
  PROPERTIES LABELS "realtime;unhurried")
