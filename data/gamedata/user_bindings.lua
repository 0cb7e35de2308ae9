-- Settings version of this data and the settings a release resets once for older user files.
CvarsAutoReset = {
  CURRENT_VERSION = 1,
}
