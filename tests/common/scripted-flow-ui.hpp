#pragma once

// A FlowUi without widgets: its answers are given in advance, and every tip, question, file
// choice and view is recorded, so a flow can be run and judged as the window or a terminal
// would drive it.

#include "flows/flow-ui.hpp"
#include "service/progress-view.hpp"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// What one view of a flow was shown.
struct RecordedView {
	FlowUi::ViewKind kind;
	QString title;
	QList<ProgressReport> reports;
	std::optional<ProgressView::End> end; // how its waitForEnd() returned, once it has

	QStringList texts() const
	{
		QStringList texts{title};
		for (const ProgressReport &report : reports) {
			if (!report.text.isEmpty())
				texts << report.text;
		}
		return texts;
	}
	std::optional<ProgressReport::Kind> lastKind() const
	{
		return reports.isEmpty() ? std::nullopt : std::optional<ProgressReport::Kind>(reports.last().kind);
	}
};

class ScriptedFlowUi : public FlowUi {
	// A view that ends with the operation's last report, as if seen and confirmed at once.
	class View : public ProgressView {
	public:
		View(ScriptedFlowUi &ui, int index) : ui(ui), index(index) {}

		void show(const QString &title, const QString &) override { recorded().title = title; }
		void report(const ProgressReport &report) override
		{
			recorded().reports << report;
			if (report.isEnd()) {
				ending = report.kind == ProgressReport::Done ? Done : Failed;
				loop.quit();
			}
		}
		End waitForEnd() override
		{
			// Bounded: a flow that never ends its view fails the test instead of hanging it.
			QTimer bound;
			bound.setSingleShot(true);
			QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
			bound.start(ui.viewBoundMs);
			if (!ending && !abandoned)
				loop.exec();
			const End end = ending.value_or(Closed);
			recorded().end = end;
			return end;
		}
		void abandon() override
		{
			abandoned = true;
			loop.quit();
		}
		bool finishUnattended(const QString &note) override
		{
			if (ending)
				return false;
			recorded().reports << ProgressReport::warning(note);
			return true;
		}
		QObject *receiver() override { return &object; }

	private:
		RecordedView &recorded() { return ui.views[index]; }

		ScriptedFlowUi &ui;
		const int index;
		QObject object;
		QEventLoop loop;
		std::optional<End> ending;
		bool abandoned = false;
	};

public:
	// The answers to ask(), in order; a question beyond them is answered No.
	QList<bool> answers;
	// What choosePackage() gives.
	QString package;
	// How long a view waits for its end before it gives Closed.
	int viewBoundMs = 20000;

	QStringList told;
	QStringList asked; // "title: text"
	int packageChoices = 0;
	QList<RecordedView> views;

	void tell(const QString &text) override { told << text; }
	bool ask(const QString &title, const QString &text) override
	{
		asked << title + ": " + text;
		return answers.isEmpty() ? false : answers.takeFirst();
	}
	QString choosePackage() override
	{
		++packageChoices;
		return package;
	}
	std::unique_ptr<ProgressView> progress(ViewKind kind) override
	{
		views.append(RecordedView{kind, QString(), {}, std::nullopt});
		return std::make_unique<View>(*this, int(views.size()) - 1);
	}
	void abandon() override {}
};
