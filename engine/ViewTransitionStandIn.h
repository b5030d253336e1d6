#pragma once
// View transitions as a page sees them in Chromium, without the engine's own.
//
// The engine's own transition ends the whole program with SIGSEGV on its main thread: whatever
// the hardware acceleration policy, a transition (of a document, or across a navigation) puts
// the web process into accelerated compositing, and WebKitGTK 2.50 then updates the view's
// accelerated backing store without looking whether there is one. There is none wherever GTK
// draws without OpenGL or the engine shares no frames as DMA buffers: as the program sets it up
// (engine/EngineEnvironment.cpp), and on any display without OpenGL. So the engine's transitions
// are off (ApplyEngineSettings), and this script, run in the page's own world in every frame
// before any script of the page, gives the page what Chromium gives it: the update callback runs
// after the next frame, its promises settle in Chromium's order and with its errors (a second
// transition, skipTransition(), a callback that throws or has not settled within 4 s), `ready`
// comes a frame after the update and `finished` once the default 250 ms animation has run.
// Nothing is drawn: the page's document is all that is read. It adds only what Chromium has
// (Document's startViewTransition and activeViewTransition, ViewTransition,
// ViewTransitionTypeSet), with their names, lengths and property attributes, and takes the
// functions it relies on before the page can replace them; the timers and frames it waits on are
// the page's own, so whatever follows the page's pending work sees them.

namespace kestrova {

inline constexpr const char* kViewTransitionStandInScript = R"JS((() => {
    const apply = Reflect.apply, defineProperty = Object.defineProperty;
    const NativePromise = Promise, then = Promise.prototype.then;
    const resolvedWith = (value) => apply(Promise.resolve, NativePromise, [value]);
    const NativeSet = Set, arrayFrom = Array.from;
    const Failure = DOMException, NativeTypeError = TypeError, NativeString = String;
    const later = setTimeout, unset = clearTimeout, nextFrame = requestAnimationFrame;
    const visibility = Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get;
    const root = Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get;
    const page = document;
    const pending = 0, updating = 1, animating = 2, done = 3;
    const updateTimeoutMs = 4000, animationMs = 250;
    const key = {};  // only this script makes transitions
    let active = null;

    const settling = () => {
        const settle = {};
        settle.promise = new NativePromise((resolve, reject) => {
            settle.resolve = resolve;
            settle.reject = reject;
        });
        return settle;
    };

    class ViewTransitionTypeSet extends NativeSet {
        constructor(...given) {
            if (given[0] !== key) throw new NativeTypeError('Illegal constructor');
            super();
            for (const type of given[1]) this.add(type);
        }
        add(type) { return super.add(NativeString(type)); }
    }

    class ViewTransition {
        #state;
        constructor(...given) {
            if (given[0] !== key) throw new NativeTypeError('Illegal constructor');
            this.#state = given[1];
        }
        // A promise attribute read of anything else gives a rejected promise, not an error.
        static #promise(transition, name) {
            if (#state in Object(transition)) return transition.#state[name].promise;
            return new NativePromise((resolve, reject) =>
                reject(new NativeTypeError('Illegal invocation')));
        }
        get updateCallbackDone() { return ViewTransition.#promise(this, 'updateCallbackDone'); }
        get ready() { return ViewTransition.#promise(this, 'ready'); }
        get finished() { return ViewTransition.#promise(this, 'finished'); }
        get types() { return this.#state.types; }
        get transitionRoot() { return this.#state.root; }
        skipTransition() {
            const state = this.#state;
            if (state.phase !== done)
                skip(state, new Failure('Transition was skipped. skipTransition() called',
                                        'AbortError'));
        }
    }

    // Once skipped, a transition finishes as its update does.
    const finishAsUpdated = (state) => {
        if (state.outcome === undefined) return;
        if (state.outcome.fulfilled) state.finished.resolve();
        else state.finished.reject(state.outcome.error);
    };
    const skip = (state, reason) => {
        if (state.phase === pending) later(() => callUpdate(state), 0);
        if (active === state) active = null;
        state.phase = done;
        state.ready.reject(reason);
        finishAsUpdated(state);
    };
    const updateSettled = (state, timeout, fulfilled, error) => {
        unset(timeout);
        state.outcome = {fulfilled, error};
        if (fulfilled) state.updateCallbackDone.resolve();
        else state.updateCallbackDone.reject(error);
        if (state.phase === done) return finishAsUpdated(state);
        if (!fulfilled) return skip(state, error);
        nextFrame(() => {
            if (state.phase === done) return;
            state.phase = animating;
            state.ready.resolve();
            later(() => {
                if (state.phase === done) return;
                state.phase = done;
                if (active === state) active = null;
                state.finished.resolve();
            }, animationMs);
        });
    };
    const callUpdate = (state) => {
        if (state.phase !== done) state.phase = updating;
        let result;
        try {
            result = resolvedWith(state.callback === null ? undefined : apply(state.callback,
                                                                             undefined, []));
        } catch (error) {
            result = new NativePromise((resolve, reject) => reject(error));
        }
        const timeout = state.phase === done ? undefined : later(() => {
            if (state.phase !== done)
                skip(state, new Failure('Transition was aborted because of timeout in DOM ' +
                                        'update. DOM update timed out', 'TimeoutError'));
        }, updateTimeoutMs);
        apply(then, result, [() => updateSettled(state, timeout, true),
                             (error) => updateSettled(state, timeout, false, error)]);
    };

    const unsupported = "Failed to execute 'startViewTransition' on 'Document': " +
                        'Overload resolution failed.';
    const {startViewTransition} = {startViewTransition(callbackOptions = undefined) {
        let callback = null, types = [];
        if (typeof callbackOptions === 'function') {
            callback = callbackOptions;
        } else if (callbackOptions !== undefined && callbackOptions !== null) {
            if (typeof callbackOptions !== 'object') throw new NativeTypeError(unsupported);
            const given = callbackOptions.update;
            if (given !== undefined && given !== null && typeof given !== 'function')
                throw new NativeTypeError(unsupported);
            callback = given ?? null;
            if (callbackOptions.types !== undefined && callbackOptions.types !== null)
                types = arrayFrom(callbackOptions.types);
        }
        const state = {phase: pending, callback, outcome: undefined,
                       updateCallbackDone: settling(), ready: settling(), finished: settling(),
                       types: new ViewTransitionTypeSet(key, types),
                       root: this === page ? apply(root, page, []) : null};
        state.transition = new ViewTransition(key, state);
        if (this !== page || apply(visibility, page, []) === 'hidden') {
            skip(state, new Failure('Transition was aborted because of invalid state. ' +
                                    'Unsupported layout or style', 'InvalidStateError'));
            return state.transition;
        }
        if (active !== null)
            skip(active, new Failure('Transition was skipped. New ViewTransition started',
                                     'AbortError'));
        active = state;
        nextFrame(() => later(() => { if (state.phase === pending) callUpdate(state); }, 0));
        return state.transition;
    }};
    const {get: activeViewTransition} = Object.getOwnPropertyDescriptor(
        {get activeViewTransition() { return this === page && active ? active.transition : null; }},
        'activeViewTransition');

    // As the engine's own: operations and attributes enumerable, interfaces not.
    const members = (target, names) => {
        for (const name of names) defineProperty(target, name, {enumerable: true});
    };
    members(ViewTransition.prototype, ['updateCallbackDone', 'ready', 'finished', 'types',
                                       'transitionRoot', 'skipTransition']);
    members(ViewTransitionTypeSet.prototype, ['add']);
    for (const [name, value] of [['ViewTransition', ViewTransition],
                                 ['ViewTransitionTypeSet', ViewTransitionTypeSet]]) {
        defineProperty(value.prototype, Symbol.toStringTag, {value: name, configurable: true});
        defineProperty(window, name, {value, writable: true, configurable: true});
    }
    defineProperty(Document.prototype, 'startViewTransition',
                   {value: startViewTransition, writable: true, enumerable: true,
                    configurable: true});
    defineProperty(Document.prototype, 'activeViewTransition',
                   {get: activeViewTransition, enumerable: true, configurable: true});
})();)JS";

}  // namespace kestrova
