function varargout = matlabTalmir(varargin)
%USAGE:
%[xo,vo,lambdao,trace,rounds]=matlabTalmir(rhostart,rhoend,niter,p,opt);
%INPUT PARAMETERS:
%*rhostart (required)
%  The initial sampling distance used to build the local model
%  of the objective function f(x). This should be chosen large
%  enough to prevent to fit the "noise" inside the objective
%  function f(x). Too large values will increase total computation
%  time.
%*rhoend (required)
%  'rhoend' controls the stopping criteria. TALMIR will stop when
%  the distance between the optimum found and the real optimum is
%  less than 'rhoend' (Linfnity distance).
%*niter (required)
%  Maximum number of iteration of the algorithm.
%*opt (optional)
%  A variable that is passed to the .m files that are computing
%  the objective functions and the constraints. You can put inside
%  this variable whatever is needed to perform the required 
%  computations.
%*p
%  'p' is a variable with the following fields:
%  -p.xstart (required)
%     The starting point
%  -p.f (required)
%     A string containing the name of an .m file used to evaluate
%     the objective function. The prototype of this function is:
%        function [output,error] = testObjFunct(px,opt)
%     The output parameter 'error' is optional.
%     If the evaluation has failed then the function must return
%     'error=1'. 'output' is a scalar which contains the value of
%     the objective function f(x) evaluated at position 'px'. 'opt'
%     is the optional parameter 'opt' given to matlabTalmir. 'opt'
%     is simply 'passed by' without any change.
%  -p.bl and p.bu (optional)
%     vectors containing lower and upper bound on variables
%     (no lower bound on axis i is 'p.bl(i)=-1.7E308')
%     (no upper bound on axis i is 'p.bu(i)= 1.7E308')
%  -p.a and p.b (optional):
%     Linear constraints : x is feasible <=> A   x >= b
%                                        <=> p.a x >= p.b
%  -p.scalingFactor (optional)
%     The re-scaling factors
%     If this parameter is omitted then automatic rescaling will
%     be used. 'p.scalingFactor=[]' is equivalent (but faster) to
%     'p.scalingFactor=ones(size(p.xstart))'
%  -p.nNLConstraints (optional)
%     Number of non-linear constraints
%  -p.c (required if 'p.nNLConstraints<>0')
%     A string containing the name of an .m file used to compute
%     the value and the gradient of the non-linear contraints at a
%     given point x. The prototype of this function is:
%        function [output,error] = testNLConstr(isGradNeeded,J,px,opt)
%     The output parameter 'error' is optional.
%     If 'isGradNeeded=0', then 'output' is a scalar which contains
%     the value of the Jth non-linear constraint evaluated at
%     position 'px'. If 'isGradNeeded=1', then 'output' is a vector
%     which contains the gradient of the Jth non-linear constraint
%     evaluated at position 'px'. Constraint J is feasible where
%     'output>=0'.
%  -p.nNLEqualities (optional)
%     Number of non-linear equalities h_J(x)=0
%  -p.ceq (required if 'p.nNLEqualities<>0')
%     The function of the equalities, called as 'p.c' is:
%        function [output,error] = testNLEq(isGradNeeded,J,px,opt)
%     returns h_J(px), J from 1 to p.nNLEqualities. It is called
%     at the points where f is evaluated, like 'p.c'. The start
%     need not satisfy the equalities: the steps bring the points
%     onto them, and the answer holds |h_J| within the tolerance
%     of the non-linear constraints (1e-6).
%OUTPUT PARAMETERS:
%*xo (required)
%  A vector containing the optimum x* of the objective functionf(x).
%*vo (optional)
%  The value f(x*) of the objective function f(x) at the optimum
%*lambdao (optional)
%  The vector of the Lagrange or dual variables associated with the
%  constraints. If 'lambdao(j)<>0' then the jth constraint is
%  active at the optimum. The order in the constraints is the
%  following: lower bound contraints, upper bound constraints, linear
%  constraints, non-linear constraints, non-linear equalities (of
%  either sign: grad f = sum_j lambdao(j) grad c_j at the optimum).
%*trace (optional)
%  The matrice 'trace' contains the trace of execution (or in other
%  words: the path of execution) followed by TALMIR towards the
%  optimum x*. Each line of this matrice represents an evaluation of
%  the objective function. The content of line 'i' is the following:
%     - x_i
%     - f(x_i)
%     - error at x_i (0 if no error; 1 if error)
%*rounds (optional)
%  One value per line of 'trace': the round x_i was evaluated in (the
%  call of p.f that gave its value, from 1; with p.batchSize > 1 a round
%  holds several points), 0 for a line of p.initialTrace.
%
%CONSTRAINTS AND MULTIPLIERS:
%  A point x is feasible when p.bl <= x <= p.bu, p.a*x >= p.b (every line
%  i: p.a(i,:)*x >= p.b(i); write a constraint g*x <= h as -g*x >= -h) and
%  c(0,J,x) >= 0 for J = 1..p.nNLConstraints. lambdao has 2n+m+nNLConstraints
%  entries (n variables, m lines of p.a): lower bounds, upper bounds, linear,
%  non-linear. Writing every constraint as c_k(x) >= 0 (x_i-bl_i, bu_i-x_i,
%  p.a(i,:)*x-p.b(i), c_J(x)), the multipliers at the solution satisfy
%  grad f(xo) = sum_k lambdao(k) grad c_k(xo) with lambdao(k) > 0 for the
%  active constraints (-1e-20 marks one active with a zero multiplier) and
%  lambdao(k) = 0 for the others. The equalities h_J(x) = 0 of p.ceq come
%  last in lambdao (2n+m+nNLConstraints+nNLEqualities entries); each is
%  always active and its multiplier has either sign, in the same sum
%  (grad f(xo) = ... + lambdao(k) grad h_J(xo)). With non-linear constraints the
%  multipliers come from the models at xo: the non-negative least-squares
%  solution of that equation over the constraints active at xo.
%
%  What a constraint costs: p.c is called once per constraint J (or, with
%  p.constraintsAtOnce, once for all of them) at each point where p.f is
%  evaluated (and at the points tried to make an
%  infeasible start feasible, where p.f is not evaluated), never twice at
%  the same point. In between, the steps use quadratic models of the
%  constraints built on the points of the model of f (sequential quadratic
%  programming on the models); whether a point is
%  better, and which point is returned, is judged on the values p.c gave
%  there: xo is the best evaluated point that satisfies the constraints.
%  A constraint that fails at a point (error, error flag, NaN or Inf)
%  counts as violated there, and that point does not enter the models.
%  Bounds are hard: p.f and p.c are never called at a point outside them
%  (a start outside is moved onto them first), so p.f may be undefined
%  there. A box narrower than 2*rhostart along some axis caps rhostart at
%  half the narrowest width (a message says so). A variable with
%  p.bl(i)=p.bu(i), or a box narrower than rhoend, is fixed at that value
%  and leaves the model; lambdao then holds -1e-20 for both of its bounds
%  (their multipliers are not measured).
%
%FURTHER OPTIONAL FIELDS OF p (absent, the call behaves exactly as above):
%  -p.maxFunEvals
%     The most calls of p.f, a whole number >= 1 or Inf (no limit). The
%     call never calls p.f once more: when the budget is spent the run
%     stops and xo is the best successful evaluation of the trace at a
%     feasible point (lambdao is then all zeros). Calls of p.c are not
%     counted.
%  -p.constraintsAtOnce
%     true: p.c is called once per point for every constraint, as
%     p.c(0,J,px) with J the column (1:p.nNLConstraints)', and returns
%     one value per J (and optionally one error flag for all of them, or
%     one per J); p.ceq the same with J = (1:p.nNLEqualities)'. Default
%     false (one call per constraint J).
%  -p.outputFcn
%     A function name or handle, called as
%        stop = outputFcn(x, optimValues, state)
%     with state 'init' once the first model is built, 'iter' after
%     every iteration of the main loop and 'done' at the end; x is the
%     best point so far and optimValues has the fields iteration,
%     funccount (calls of p.f), fval, constrviolation (largest violation
%     of a bound or constraint at x; computing it calls p.c at x),
%     stepsize (the sampling distance rho) and, at 'done', reason
%     ('rhoend', 'iterations', 'evaluations', 'outputfcn', 'standstill',
%     'fixed' (the bounds and linear constraints leave one point: it is
%     evaluated once and returned, no search),
%     or an early end at the best point found: 'unimprovable' (the model
%     could not be improved: the points it needs cannot be evaluated),
%     'failures' (the evaluations keep failing around the best point) or
%     'penalty' (the penalty step of exact constraints found no feasible
%     step), 'notstationary' (rho reached rhoend, but the model's
%     gradient at the best point, projected on the bounds, is not small,
%     or the model is too far from p.f there to show it: no minimiser is
%     shown), or 'face' (rho reached rhoend, but p.f fails
%     beyond a face through the best point that the steps could not follow:
%     the model still decreases along it, or the evaluations around the
%     point leave its direction open: the point is not converged)).
%     Returning true ends the run at the best point so far. An
%     error in the output function is raised to the caller.
%  -p.display
%     'iter' (the default: everything above is printed), 'final' (only a
%     one-line summary with the reason the run ended, and the messages of
%     a failed call or of an early end) or 'off' (nothing at all, banner
%     included).
%  -p.initialPoints ('n+1', '2n+1' or 'full')
%     The points evaluated before the first step. The default depends on
%     the problem, as measured on the benchmark tables: 'n+1' without
%     bounds or constraints and with non-linear inequalities (p.c),
%     '2n+1' with bounds alone, 'full' with linear constraints (p.a), with
%     non-linear equalities (p.ceq) or with p.exactConstraints. 'full': the whole
%     quadratic design of (n+1)(n+2)/2 points around p.xstart (66 at
%     n = 10, 231 at n = 20), the runs of earlier versions bit for bit.
%     'n+1': p.xstart and one point along each axis; '2n+1': one point
%     on each side of p.xstart along each axis (n or 2n calls of p.f,
%     in one batch). The steps then start at once, on the quadratic
%     model of least Frobenius norm of its Hessian that interpolates the
%     points so far, and every new point joins the set (points farther
%     than 10 rho from the best one leave it) until it holds the whole
%     design; from there on the method is the one of 'full'. 'n+1'
%     needs the fewest calls before f decreases (the first step comes
%     after n+1 calls); '2n+1' spends n more on the curvature along the
%     axes. With a first phase, each step costs O(N^2) operations while
%     the set grows (the basis is updated point by point), about what
%     the 'full' design costs once at its start.
%  -p.programmingErrors ('stop' or 'fail', default 'stop')
%     'stop': an error of p.f, p.c or p.ceq that only a programming
%     error raises (an undefined function or variable, a call with too
%     many inputs or outputs, an index out of bounds or a bad subscript,
%     operands of sizes that do not agree) ends the run at once: the call
%     raises that error in the caller, with the user's own identifier
%     and the message 'TALMIR ERROR: the objective function p.f raised
%     an error: ...', and assigns nothing. 'fail': such an error is a
%     failed evaluation, as every other error of these functions is.
%  A failure of p.f, p.c or p.ceq that ends the call (at the start
%  point) is reported before the fixed fatal-exit text with the
%  function's own error message (or what it returned instead of a real
%  finite scalar); p.c and p.ceq are measured at the start point before
%  p.f is called there. When evaluations failed, the call's closing
%  lines say how many (the lines of the trace with a non-zero error
%  flag) and quote the last failure. p.c or p.ceq given without
%  p.nNLConstraints or p.nNLEqualities is refused. A function declared
%  with varargout is asked for two outputs; if it gives only one, it is
%  called again for one (once in a call) and asked for one from then on.
%  rhostart must be positive and large enough to move p.xstart (above
%  4 units of the last place of its largest coordinate, and above
%  1.5e-154), or the call is refused.
%  Fields of p that matlabTalmir does not read get one warning line each,
%  naming the nearest known field. Ctrl-C ends the call at the next call
%  of a user's function (also a nested matlabTalmir call) with the error
%  'matlabTalmir:interrupted'.
%  -p.vectorized (true or false, default false)
%     true: p.f takes several points at once. It is called as
%        [output,error] = f(PX,opt)
%     with PX an n-by-k matrix holding one point per column, and
%     returns 'output' as k values (a 1-by-k double array) and,
%     optionally, 'error' as k error flags. The points of the first
%     model come in one such call (p.initialPoints 'n+1' or '2n+1'), or
%     in two with 'full' (the n points along the axes, then the others,
%     whose places depend on the first values), and the
%     points that failed in one are moved and asked for again in one
%     call; every other point comes alone (k = 1). If a call raises an
%     error or does not return k values (and k flags), each of its
%     points is evaluated again alone, so that only the points where
%     p.f fails are flagged. The trace is the one of the same function
%     called point by point.
%  -p.batchSize (a whole number >= 1, default 1)
%     The most points of one round. 1: the method asks for one point
%     after the other (the points of the first model come together).
%     q > 1: each trial step goes out with up to q-1 more points (the
%     geometry points the model will need next, steps of other lengths
%     from the best point), and each geometry point of the first model's
%     growth with others: with p.vectorized, one call of p.f per round. Every
%     point that succeeds enters the model, the best becomes the new
%     best point, a failed one is a failed evaluation; p.maxFunEvals
%     counts points. The fifth output, rounds, holds the round of each
%     line of the trace (from 1; 0 for a line of p.initialTrace).
%  -p.exactConstraints (true or false, default false)
%     true: the steps call p.c at every trial point they consider
%     (a penalty method whose inner runs evaluate p.c), instead of using
%     the models of the constraints: thousands of calls per evaluation
%     of p.f. Only for constraints that cost nothing next to p.f. Not
%     with p.nNLEqualities: the steps that keep equalities work on the
%     models (a message says so).
%  -p.honourLinear (true or false, default true)
%     true: every point handed to p.f and p.c satisfies the linear
%     constraints p.A*x >= p.b to rounding (1e-10 of each row's scale);
%     a start that breaks them is moved to the nearest point that
%     satisfies them (an exact projection). false: the model-improvement
%     points may lie outside them (never outside the bounds); the
%     points accepted and returned still satisfy them.
%  -p.initialTrace (the 'trace' of an earlier call of this problem)
%     Its lines are loaded before the run: a point it holds with error
%     0 is taken from it and never evaluated again, by the first model
%     as by every later step. Resuming a run with the trace it left
%     (complete or cut after any line) gives the run it would have
%     been; a run with a smaller rhoend goes on from the points of a
%     run with a larger one. The trace returned begins with these
%     lines. The trace must come from the same p.f (and opt): its
%     values are believed. It must have n+2 columns, finite
%     coordinates, whole-number error flags and a finite value on
%     every line of error 0; anything else is refused with a
%     'TALMIR ERROR' message and empty outputs.
%See docs/user-guide.md for choosing rhostart and rhoend, rescaling,
%constraints and their conventions, the fmincon-style front talmir, and
%expensive objectives (batches, parallel engines, resume, checkpoints).

  % The comment block above is what 'help matlabTalmir' shows. The call itself is answered
  % by the MEX file matlabTalmir.mex lying in the same folder, which takes precedence over
  % this file. This body runs only when the MEX file is missing there, or when another
  % folder holding a copy of this file (the current folder, for instance) comes first on
  % the path.
  error('matlabTalmir:noMexFile', ...
        ['matlabTalmir: the MEX file was not found beside %s.m.\n', ...
         'Build it (make mex, or make_matlabTalmir in MATLAB) and add its folder to the ', ...
         'path; from a folder holding only this help file, change to another folder.'], ...
        mfilename('fullpath'));
end
