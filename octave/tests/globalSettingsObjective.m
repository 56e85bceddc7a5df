function f = globalSettingsObjective(x)
% globalSettingsObjective  sum((x - c).^2) with c kept in the global TALMIR_TEST_SETTINGS, as
% users keep settings: defined in the session, empty in the worker processes of UseParallel.
  global TALMIR_TEST_SETTINGS
  f = sum((x(:) - TALMIR_TEST_SETTINGS.center) .^ 2);
end
