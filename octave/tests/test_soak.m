function cases = test_soak()
% 1,000 consecutive calls in one session must not make the resident memory grow (soak.m).
  cases = {@thousandCallsDoNotGrowTheResidentMemory};
end

function thousandCallsDoNotGrowTheResidentMemory()
  soak();
end
