-- The game's playlists: each is a list of tracks (event paths) with its settings; "BattleMusic"
-- holds the battle tracks, played in order over the background music.
Music = {
  LoginMusic = {
    { sound = "event:/music/login_theme" },
    fade_time = 2,
  },
  GarageMusic = {
    { sound = "event:/music/garage_1" },
    { sound = "event:/music/garage_2" },
    time_between_tracks = 10,
    fade_time = 2,
  },
  LoadingMusic = {
    { sound = "event:/music/loading" },
    fade_time = 1,
  },
  WinMusic = {
    { sound = "event:/music/win" },
    play_once = true,
  },
  DefeatMusic = {
    { sound = "event:/music/defeat" },
    play_once = true,
  },
  BattleMusic = {
    { sound = "event:/music/battle_1" },
    { sound = "event:/music/battle_2" },
  },
}
