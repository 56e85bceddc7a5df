function [f, err] = badValue(x, kind)
% badValue  shiftedSphere that, where x(1) > 2.5, returns a value or an error output of the
% kind named by opt (kind), and is correct elsewhere.
  f = shiftedSphere(x);
  err = 0;
  if x(1) <= 2.5
    return;
  end
  switch kind
    case 'nan',         f = NaN;
    case 'inf',         f = Inf;
    case 'complex',     f = f + 1i;
    case 'vector',      f = [f; f];
    case 'empty',       f = [];
    case 'text',        f = 'abc';
    case 'cell',        f = {f};
    case 'logical',     f = true;
    case 'int32',       f = int32(f);
    case 'single',      f = single(f);
    case 'flagNaN',     err = NaN;
    case 'flagEmpty',   err = [];
    case 'flagTrue',    err = true;
    case 'flagHalf',    err = 0.5;
    case 'flagMinusHalf', err = -0.5;
    case 'flagRow',     err = [0 1];
    case 'flagMinus',   err = -3.7;
    case 'flagInteger', err = -3;
    case 'flagText',    err = 'failed';
    case 'flagHuge',    err = 1e10;
    otherwise,          error('badValue: unknown kind %s', kind);
  end
end
